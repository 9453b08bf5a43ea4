// The program's layer over the ISAM store: the directory database (one
// Fileblock named by DatabaseBaseName, key 1 the long path, key 2 the short
// path, neither with duplicates) and the operations every command reaches it
// through. The Database object owns the run's database state: StoreStarted,
// DatabaseOpen, DatabaseHandle and the add counters. Every store failure it
// meets ends the run with StoreErrorLine of the error number.
#ifndef ZEV_DATABASE_DATABASE_H_
#define ZEV_DATABASE_DATABASE_H_

#include <cstdint>
#include <memory>

#include "core/settings.h"
#include "core/text.h"
#include "database/dir_record.h"
#include "isam/store.h"

namespace zev {

namespace platform {
class Console;
class DosServices;
class LockFile;
}  // namespace platform

// The key numbers of the database.
inline constexpr int LongPathKey = 1;
inline constexpr int ShortPathKey = 2;

// The key definitions given to the store: key 1 up to 255 characters, key 2
// up to 68 (one more than the short path field); no duplicates. The other
// eight entries are not read.
inline constexpr isam::KeyDefinitions DirRecordKeys = {{{255, 0}, {68, 0}}};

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
  // The store, for the commands that read records themselves (CD) or
  // reorganise the files (REORG).
  isam::Store& store() { return store_; }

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
  // writer lock from before it touches a database file to its end; files are
  // changed in place or renamed only with the access lock exclusive, which a
  // reader holds shared while it opens and walks the files. All locks go with
  // the Database.
  //
  // Takes the writer lock, waiting up to kLockWaitMs; else the run ends with
  // the 10140 line. Then the files an interrupted SCAN left are removed.
  void LockForWriting();
  // Takes the writer lock only if it is free now. False, with nothing
  // changed, when another run holds it or the lock file cannot be had.
  [[nodiscard]] bool TryLockForWriting();
  // The access lock exclusive (through the turnstile), waiting up to
  // kLockWaitMs; BeginChange ends the run with the 10140 line when it is not
  // granted, TryBeginChange returns false. REQUIRES: the writer lock.
  void BeginChange();
  [[nodiscard]] bool TryBeginChange();
  void EndChange();
  // The access lock shared (through the turnstile), waiting up to
  // kLockWaitMs, else the 10140 line. Without a lock file to lock (a
  // directory the user may not write) the files are read without it.
  void BeginReading();
  void EndReading();

  // --- SCAN's whole replacement ------------------------------------------
  // Creates an empty database under SCAN's own names (kScanBuildSuffix) and
  // opens it: the database in place is not touched. Failure: run ends.
  // REQUIRES: the writer lock.
  void CreateNewDatabase();
  // Puts the new database, closed, in place of the old one, with the access
  // lock exclusive: a save or new file of an interrupted REORG is removed,
  // the new data file (its UpdateMark set) renamed over the data file, the
  // new index over the index, then the mark cleared and made durable.
  // Failure: run ends with the store's error line (before the first rename
  // the old database is as it was; after it, the marked data file makes
  // every command ask for REORG).
  void InstallNewDatabase();
  // Closes the database if it is open. DatabaseOpen is cleared before the
  // close, so a failed close (run ends) is attempted only once.
  void CloseDatabase();

  // Adds `r` under both keys (TrimBlanks of LongPath and of ShortPath) unless
  // either key is already present; then nothing is read, changed or counted
  // and the result is false. The stored copy gets the first 30 characters of
  // the first line of ZEV.DES in the directory the short path names, when
  // that file exists. Both counters rise by 1 for a record added.
  // REQUIRES: DatabaseOpen().
  bool AddDirectory(DirRecord r);
  // As AddDirectory, for a record of the current directory of the current
  // drive (where a walk stands): ZEV.DES is looked up relative to it, which
  // is the same file found without resolving the whole path again. A caller
  // that has listed the directory and seen no entry that could be ZEV.DES
  // passes `mayHoldDescription` false, and no file is looked for.
  // REQUIRES: DatabaseOpen(); r.ShortPath names the current directory.
  bool AddCurrentDirectory(DirRecord r, bool mayHoldDescription = true);
  // Deletes the record found by the caller's long path (LongNameMode) or short
  // path, and both of its key entries as they were stored. False, with
  // nothing changed, when the key is not in the index (10200); any other
  // store failure ends the run. The counters are not changed.
  // REQUIRES: DatabaseOpen().
  bool DeleteDirectory(DirRecord r);
  // With AutoUpdate on: adds the current directory of the current drive
  // (long form in LongNameMode) and prints "Database updated" after an empty
  // line when it was new. Starts, opens, closes and stops the store itself.
  void RecordCurrentDirectory();

 private:
  // Ends the run with the error line of the store's last failure.
  [[noreturn]] void StoreFailed();
  // The store's open of the database with the missing-file lines.
  void Open(bool forReading);
  // Opens the lock file if it is not open yet; the DOS code.
  platform::DosCode OpenLockFile();
  // Takes the access lock of `kind` through the turnstile; the DOS code.
  platform::DosCode TakeAccess(bool exclusive);
  // AddDirectory with the description file at DOS path `descriptionFile`
  // (empty: there is none).
  bool Add(DirRecord r, const Text& descriptionFile);
  // The first 30 characters of the first line of the description file at
  // DOS path `file`; empty when it cannot be read.
  Text ReadDescription(const Text& file);

  const Settings& settings_;
  platform::DosServices& dos_;
  platform::Console& console_;
  isam::Store& store_;

  bool storeStarted_ = false;
  bool databaseOpen_ = false;
  isam::FileblockHandle handle_;
  // The path the database is opened by: DatabaseBaseName, or SCAN's own
  // names while it builds.
  Text openPath_;
  std::unique_ptr<platform::LockFile> lock_;
  bool writing_ = false;
  bool reading_ = false;
  bool changing_ = false;
  int32_t driveAddCount_ = 0;
  int32_t totalAddCount_ = 0;
};

}  // namespace zev

#endif  // ZEV_DATABASE_DATABASE_H_
