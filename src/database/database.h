// The program's layer over the ISAM store: the directory database (one
// Fileblock named by DatabaseBaseName, key 1 the long path, key 2 the short
// path, neither with duplicates) and the operations every command reaches it
// through. The Database object owns the run's database state: StoreStarted,
// DatabaseOpen, DatabaseHandle and the add counters. Every store failure it
// meets ends the run with StoreErrorLine of the error number.
#ifndef ZEV_DATABASE_DATABASE_H_
#define ZEV_DATABASE_DATABASE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/settings.h"
#include "core/text.h"
#include "database/dir_record.h"
#include "database/search_file.h"
#include "isam/store.h"

namespace zev {

namespace isam {
class BulkLoad;
}  // namespace isam

namespace platform {
class Console;
class DosServices;
class LockFile;
}  // namespace platform

// The store's names that the users of a Database work with: the store a run
// owns and hands to its Database, and the number of a record.
using isam::RecordRef;
using isam::Store;

// The key numbers of the database.
inline constexpr int LongPathKey = 1;
inline constexpr int ShortPathKey = 2;
inline constexpr int kDirRecordKeyCount = 2;

// The key definitions given to the store: key 1 up to 255 characters (the
// long path field), key 2 up to 68 (one more than the short path field); no
// duplicates. The other eight entries are not read.
inline constexpr isam::KeyDefinitions DirRecordKeys = {{{kMaxLongPath, 0}, {kMaxShortPath + 1, 0}}};

// The key the index gets under `keyNumber` for a record image of 359 bytes
// when it is built again: key 1 the LongPath, 2 the ShortPath, each with
// TrimBlanks as AddDirectory applies it (a Linux name may end in a blank).
// Any other key number, or an image of another length, reports failure
// through `status`.
Text BuildReorgKey(std::span<const uint8_t> record, int keyNumber, isam::StoreStatus& status);

// The line a store failure ends the run with: "Btree error " + n + " : " +
// the error's text (nothing after " : " for a number without a text).
Text StoreErrorLine(int16_t n);

// The text of 9903 when a command opens the database and there is none.
inline constexpr char kDatabaseNotFoundLine[] =
    "Btree error 9903, database not found, use ZEV SCAN to create";

// How long a run waits for a lock another run holds before it gives up.
inline constexpr uint32_t kLockWaitMs = 30000;

// The extension of SCAN's new database files while it builds them: the base
// name followed by this text, then DAT and IX.
inline constexpr char kScanBuildSuffix[] = "~SCAN";
// The database's data and index file, named as the store names them from
// DatabaseBaseName.
struct DatabaseFiles {
  Text data;
  Text index;
};

// The outcome of Database::RebuildIndex.
struct IndexRebuild {
  bool ok = false;
  // Keys already present were reported in the message file (ZEV.MSG).
  bool duplicatesReported = false;
  // The search file was written beside the new files.
  bool searchFileWritten = false;
};

class Database;

// One lock of the database held for one section of a run, as a scope object:
// the writer lock, or the access lock shared (reading) or exclusive
// (changing). It is let go when the object goes or at Release, so no lock
// outlives the section that took it. The one exception is a run that ends
// (unwinds) from a failure while the database is open for writing: its locks
// are then let go by the CloseDatabase that the end of the run performs,
// once the files are written back. False when nothing was granted. Holds of
// one kind nest: the lock goes with the last of them. Must not outlive its
// Database.
class DatabaseLock {
 public:
  enum class Kind : uint8_t { kWriter, kReading, kChange };

  DatabaseLock() = default;
  DatabaseLock(DatabaseLock&& other) noexcept
      : database_(std::exchange(other.database_, nullptr)), kind_(other.kind_) {}
  DatabaseLock& operator=(DatabaseLock&& other) noexcept {
    if (this != &other) {
      Release();
      database_ = std::exchange(other.database_, nullptr);
      kind_ = other.kind_;
    }
    return *this;
  }
  ~DatabaseLock() { Release(); }

  explicit operator bool() const { return database_ != nullptr; }
  void Release();

 private:
  friend class Database;
  DatabaseLock(Database& database, Kind kind) : database_(&database), kind_(kind) {}

  Database* database_ = nullptr;
  Kind kind_ = Kind::kWriter;
};

class Database {
 public:
  // All four belong to the run and outlive the Database. The store works on
  // DOS paths (normally the DOS services themselves).
  Database(const Settings& settings, platform::DosServices& dos, platform::Console& console,
           isam::Store& store);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool StoreStarted() const { return storeStarted_; }
  bool DatabaseOpen() const { return databaseOpen_; }
  // The open database's handle; empty while DatabaseOpen is false.
  isam::FileblockHandle DatabaseHandle() const { return handle_; }
  // The files the database lives in; both empty when DatabaseBaseName is too
  // long for the store (which then refuses it with 9900).
  DatabaseFiles Files() const;
  // The line of the last store failure: StoreErrorLine of its number.
  Text StoreFailureLine() const;

  // Directories added by AddDirectory since the last ResetDriveAddCount, and
  // in the whole run.
  int32_t DriveAddCount() const { return driveAddCount_; }
  int32_t TotalAddCount() const { return totalAddCount_; }
  void ResetDriveAddCount() { driveAddCount_ = 0; }

  // InitStore with the minimum cache of 8 page buffers. Failure: run ends.
  void StartStore();
  // ExitStore if the store is started (its outcome is not looked at).
  void StopStore();
  // Creates an empty database (deleting none: SCAN deletes the old files
  // first) and leaves it closed. Failure: run ends.
  void CreateDatabase();
  // Holds the database directory now (see HoldDirectory below): a command
  // that would change something elsewhere first (MD, RD) learns before it
  // does that there is no database directory, or a name in it that is not a
  // regular file. Each use of the database holds it too.
  void HoldDatabaseDirectory() { HoldDirectory(); }
  // Opens the database read-write. No data file: the run ends with
  // kDatabaseNotFoundLine, or with the 10010 line when an interrupted REORG
  // left its save or new file (REORG continues from them); any other
  // failure: the store's error line.
  void OpenDatabase();
  // As OpenDatabase, read-only and shared (CD's search): nothing is written
  // to the files, also at the close.
  void OpenDatabaseForReading();

  // --- Keeping runs apart ---------------------------------------------------
  // The lock file DatabaseBaseName + ".LCK" carries three locks (see
  // platform/lock_file.h). Every run that may change the database holds the
  // writer lock from before it touches a database file to the end of what
  // it changes; files are changed in place or renamed only with the access
  // lock exclusive, which a reader holds shared while it opens and walks the
  // files. Each lock is held by the DatabaseLock these return.
  //
  // Takes the writer lock, waiting up to kLockWaitMs; else the run ends with
  // the 10140 line. Then the files an interrupted SCAN left are removed.
  [[nodiscard]] DatabaseLock LockForWriting();
  // Takes the writer lock only if it is free now. Empty, with nothing
  // changed, when another run holds it or the lock file cannot be had.
  [[nodiscard]] DatabaseLock TryLockForWriting();
  // The access lock exclusive (through the turnstile), waiting up to
  // kLockWaitMs; BeginChange ends the run with the 10140 line when it is not
  // granted, TryBeginChange returns an empty lock. REQUIRES: the writer lock.
  [[nodiscard]] DatabaseLock BeginChange();
  [[nodiscard]] DatabaseLock TryBeginChange();
  // The access lock shared (through the turnstile), waiting up to
  // kLockWaitMs, else the 10140 line. Without a lock file to lock (a
  // directory the user may not write) the files are read without it, and
  // the lock returned is empty.
  [[nodiscard]] DatabaseLock BeginReading();

  // --- SCAN's whole replacement ------------------------------------------
  // Creates an empty database under SCAN's own names (kScanBuildSuffix) and
  // opens it: the database in place is not touched. Failure: run ends.
  // Unless UseBulkAdding(false) was called, the records added to it are
  // written in large blocks and both indexes built at FinishAdding from
  // sorted runs (isam/bulk_load.h), spilled to a file of SCAN's own names;
  // what is added and refused, and every record's number, are the same as
  // with one insert a key.
  // REQUIRES: the writer lock.
  void CreateNewDatabase();
  // Whether CreateNewDatabase fills the database in bulk (the default).
  void UseBulkAdding(bool bulk) { bulkAdding_ = bulk; }
  // Writes the records added in bulk and not yet written; a failure ends the
  // run with the store's error line. Nothing to do otherwise.
  void FlushAdded();
  // Writes the remaining records and the whole index of a database filled in
  // bulk; a failure ends the run. Nothing to do otherwise. A database closed
  // before it (a run that ends early) keeps its UpdateMark set. The search
  // file is written on the way, under its temporary name; WriteSearchFile
  // puts it in place once the new database is.
  void FinishAdding();
  // Puts the new database, closed, in place of the old one, with the access
  // lock exclusive: a save or new file of an interrupted REORG is removed,
  // the new data file (its UpdateMark set) renamed over the data file, the
  // new index over the index, the directory synced, then the mark cleared
  // and made durable.
  // Failure: run ends with the store's error line (before the first rename
  // the old database is as it was; after it, the marked data file makes
  // every command ask for REORG).
  void InstallNewDatabase();
  // Closes the database if it is open. DatabaseOpen is cleared before the
  // close, so a failed close (run ends) is attempted only once. The locks
  // whose DatabaseLock went while the files were open for writing go after
  // it, also when it fails.
  void CloseDatabase();

  // Adds `r` under both keys (TrimBlanks of LongPath and of ShortPath) unless
  // either key is already present; then nothing is read, changed or counted
  // and the result is false. The stored copy gets the first 30 characters of
  // the first line of ZEV.DES in the directory the short path names, when
  // that file exists. Both counters rise by 1 for a record added.
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] bool AddDirectory(DirRecord r);
  // Whether AddDirectory would refuse `r` because a key of it is present;
  // changes nothing, so it may run on a database opened for reading.
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] bool HasDirectory(const DirRecord& r);
  // As AddDirectory, for a record of the current directory of the current
  // drive (where a walk stands): ZEV.DES is looked up relative to it, which
  // is the same file found without resolving the whole path again. A caller
  // that has listed the directory and seen no entry that could be ZEV.DES
  // passes `mayHoldDescription` false, and no file is looked for.
  // REQUIRES: DatabaseOpen(); r.ShortPath names the current directory.
  [[nodiscard]] bool AddCurrentDirectory(DirRecord r, bool mayHoldDescription = true);
  // As AddDirectory, for a directory a walk has listed without making it
  // current and whose ZEV.DES it has read itself (through the descriptor it
  // listed the directory by): `descriptionHead` is that file's first bytes
  // (empty when it could not be read), null when there is no such file.
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] bool AddListedDirectory(DirRecord r, const Text* descriptionHead);
  // Deletes the record found by the caller's long path (LongNameMode) or short
  // path, and both of its key entries as they were stored. False, with
  // nothing changed, when the key is not in the index (10200); any other
  // store failure ends the run. The counters are not changed.
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] bool DeleteDirectory(const DirRecord& r);
  // Deletes the record whose long path is `longPath` (by the long-path key,
  // in either mode), for a directory CD found gone. Starts, opens, closes
  // and stops the store itself; a record that is not there changes nothing.
  // The one place that drops such a record, so that it is taken under the
  // writer lock as a whole.
  void DropVanishedDirectory(const Text& longPath);
  // Record `ref` of the open database, cut or padded with zeros to 359 bytes
  // when the file has another record length; nullopt when the read failed
  // (StoreFailureLine tells why). The run goes on either way.
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] std::optional<DirRecord> ReadDirectory(RecordRef ref);

  // REORG's two steps, each on the whole files of DatabaseBaseName, with the
  // store started and the database closed; each leaves the files closed and
  // returns false on a store failure (StoreFailureLine tells which).
  // Rewrites the data file without its deleted slots, renumbering the rest.
  [[nodiscard]] bool RestructureDatabase();
  // Builds the index again from the records left, keys as BuildReorgKey
  // gives them; a record whose key is already present is reported in the
  // message file and deleted. The search file is written on the way (what
  // WriteSearchFile would write afterwards); a failure of it leaves none.
  [[nodiscard]] IndexRebuild RebuildIndex();

  // The search file beside the database (search_file.h); empty when
  // DatabaseBaseName is too long for the store.
  Text SearchFilePath() const;
  // Opens the search file into `reader` when it was made from exactly the
  // data and index file the store has open; false otherwise (the caller
  // walks the keys).
  // REQUIRES: DatabaseOpen().
  [[nodiscard]] bool OpenSearchFile(SearchFileReader* reader);
  // Puts in place the search file FinishAdding wrote, or writes the search
  // file anew from the live records in key-1 order. With
  // the database closed it is opened read-only for this and closed again;
  // an open one must have been opened read-only (the files must not change
  // after their identities are taken). A failure leaves no search file and
  // ends nothing: the file only saves time.
  // REQUIRES: StoreStarted().
  [[nodiscard]] bool WriteSearchFile();
  // Removes the search file before the first change of the run (every
  // change calls it; SCAN before it deletes the old files), so that no
  // search reads it while the database is being changed. After
  // KeepSearchFileInStep it is kept instead, and the changes noted.
  void ForgetSearchFile();
  // For a run that adds or removes a few directories (MD, RD, CD's update and
  // drop, --visited): the changes up to FinishSearchFileInStep are noted, and
  // the search file is then brought up to date with them (through its side
  // file, search_file_changes.h, or written anew when they are many) instead
  // of being removed. REQUIRES: the writer lock and the access lock
  // exclusive, which FinishSearchFileInStep needs too; the database open.
  void KeepSearchFileInStep();
  // After the database's close: brings the search file up to date with the
  // changes noted, under the identities the files now have. When the search
  // file was not current before the changes, or anything fails, neither it
  // nor its side file is left. Ends nothing: the file only saves time.
  void FinishSearchFileInStep();

  // With AutoUpdate on: adds the current directory of the current drive
  // (long form in LongNameMode) and prints "Database updated" after an empty
  // line when it was new. Starts, opens, closes and stops the store itself.
  void RecordCurrentDirectory();

 private:
  friend class LiveRecordWalk;

  friend class DatabaseLock;

  // A DatabaseLock of `kind` goes: the lock is let go with the last hold of
  // its kind, or once the files are closed while they are open for writing.
  void LetGo(DatabaseLock::Kind kind);
  // Unlocks the byte of `kind`.
  void Unlock(DatabaseLock::Kind kind);
  // Lets go the locks whose holders went while the files were open.
  void LetGoAfterClose();
  // Ends the run with the error line of the store's last failure.
  [[noreturn]] void StoreFailed();
  // The store's open of the database with the missing-file lines.
  void Open(bool forReading);
  // Opens the lock file if it is not open yet; the DOS code.
  [[nodiscard]] platform::DosCode OpenLockFile();
  // Takes the access lock of `kind` through the turnstile; the DOS code.
  [[nodiscard]] platform::DosCode TakeAccess(bool exclusive);
  // DeleteDirectory by the text `keyText` of key `findKey`.
  [[nodiscard]] bool DeleteByKey(int findKey, const Text& keyText);
  // Reads the head of a directory's description file into its argument and
  // says whether the file exists; null when there is none to look for.
  using DescriptionLookup = std::function<bool(Text* head)>;
  // AddDirectory with the description `lookup` finds.
  [[nodiscard]] bool Add(DirRecord r, const DescriptionLookup& lookup);
  // The lookup of the description file at DOS path `file` (empty: none).
  DescriptionLookup DescriptionAt(const Text& file);
  // The first 30 characters of the first line of a description file's head.
  static Text DescriptionOf(const Text& head);
  // WriteSearchFile on the open, read-only database.
  [[nodiscard]] bool WriteSearchFileFromOpen();
  // Puts the search file RebuildIndex wrote in place, with the identities
  // of the files it opens read-only for this: whether it is in place. A
  // failure to open them is not the rebuild's: the status is left clear.
  [[nodiscard]] bool FinishSearchFile(SearchFileWriter& writer);
  // Makes `*writer` a writer of the search file of the database in place,
  // or leaves it empty (no name for it, or no temporary file).
  void BeginSearchFile(std::optional<SearchFileWriter>* writer);

  // The search file the noted changes apply to (KeepSearchFileInStep).
  struct SearchFileInStep {
    platform::FileIdentity self;  // the search file's own identity
    platform::FileIdentity data;  // the identities its header names
    platform::FileIdentity index;
    SearchFileChanges changes;  // those of its side file, then the run's
  };
  // Notes the search file the open files are described by; false when there
  // is none that is current.
  bool BeginSearchFileInStep();
  // The search file of `step` with its changes, written anew for these
  // identities.
  bool RewriteSearchFile(const SearchFileInStep& step, const platform::FileIdentity& data,
                         const platform::FileIdentity& index);
  // Removes the search file and its side file.
  void RemoveSearchFiles();
  Text SearchChangesPath() const;
  // Whose search file and side file may be believed; false when the data
  // file's owner cannot be told.
  bool SearchFileTrustOf(SearchFileTrust* trust);
  // Holds the database directory for the files in it (see
  // DosServices::HoldFilesDirectory), once, before any of them is used: a
  // later change of directory (SCAN's walk) or a link planted on the way no
  // longer moves them. A directory that does not exist ends the run with
  // kDatabaseNotFoundLine, one that cannot be held with the store's error
  // line, and a name of the database that exists but is not a regular file
  // (a directory, a link) with "■ NAME in the database directory is not a
  // regular file": before anything changes.
  void HoldDirectory();

  const Settings& settings_;
  platform::DosServices& dos_;
  platform::Console& console_;
  isam::Store& store_;

  bool storeStarted_ = false;
  bool databaseOpen_ = false;
  bool readOnly_ = false;
  bool searchFileForgotten_ = false;
  bool keepSearchFile_ = false;
  std::optional<SearchFileInStep> inStep_;
  isam::FileblockHandle handle_;
  // The path the database is opened by: DatabaseBaseName, or SCAN's own
  // names while it builds.
  Text openPath_;
  std::unique_ptr<platform::LockFile> lock_;
  bool bulkAdding_ = true;
  std::unique_ptr<isam::BulkLoad> bulk_;  // while a new database is filled in bulk
  // The search file FinishAdding wrote, for WriteSearchFile to put in place.
  std::optional<SearchFileWriter> addedSearchFile_;
  // The DOS directory HoldDirectory holds; empty before.
  std::optional<Text> heldDirectory_;
  // The holds of each DatabaseLock::Kind, and the kinds whose lock waits
  // for the close.
  std::array<int, 3> holds_{};
  std::array<bool, 3> letGoAtClose_{};
  int32_t driveAddCount_ = 0;
  int32_t totalAddCount_ = 0;
};

// A walk over the live records of the open database in key-1 (long path)
// order, one NextKey at a time from where the open left key 1's cursor (its
// first entry) to the last entry. Each record is read in place, without a
// copy. Any store failure but the end of the keys ends the run with its
// error line.
// REQUIRES: database.DatabaseOpen(), and key 1's cursor not moved since the
// open (DeleteDirectory moves it in LongNameMode) unless a walk ran to its
// end.
class LiveRecordWalk {
 public:
  explicit LiveRecordWalk(Database& database) : database_(database) {}
  LiveRecordWalk(const LiveRecordWalk&) = delete;
  LiveRecordWalk& operator=(const LiveRecordWalk&) = delete;

  // Steps to the next live record; false when the keys have run out.
  [[nodiscard]] bool Next();
  // The record stepped to: its number, and its bytes (the slot itself, valid
  // until the next step or the next operation on the database; a slot of
  // another length is cut or padded with zeros to 359 bytes in a copy).
  RecordRef Ref() const { return ref_; }
  std::span<const uint8_t, kDirRecordSize> Bytes() const {
    return std::span<const uint8_t, kDirRecordSize>(bytes_, kDirRecordSize);
  }

 private:
  Database& database_;
  RecordRef ref_ = 0;
  Text key_;  // the last key, from which NextKey finds its place
  const uint8_t* bytes_ = nullptr;
  DirRecordBytes padded_;
};

}  // namespace zev

#endif  // ZEV_DATABASE_DATABASE_H_
