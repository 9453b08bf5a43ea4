#include "database/database.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/termination.h"
#include "isam/bulk_load.h"
#include "isam/data_file_mark.h"
#include "isam/errors.h"
#include "isam/external_sort.h"
#include "isam/file_names.h"
#include "isam/reorg.h"
#include "isam/reorg_files.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/lock_file.h"

namespace zev {
namespace {

// The first line of a description file: its characters up to CR, the EOF
// mark or LF (the host's line end), at most 255 of them. Reading one byte
// more than that is all a first line needs.
constexpr size_t kMaxFirstLine = 255;
constexpr size_t kDescriptionHead = kMaxFirstLine + 1;

Text FirstLine(std::string_view head) {
  size_t end = head.find_first_of(std::string_view("\r\x1a\n", 3));
  if (end == std::string_view::npos) end = head.size();
  return CutText(head.substr(0, end), kMaxFirstLine);
}

std::string_view Bytes(const DirRecordBytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// The record bytes of a slot just read: the slot itself when it has the
// record's 359 bytes, else (a file made with another record length) the slot
// cut or padded with zeros to them in `*padded`.
const uint8_t* RecordBytesOf(std::string_view slot, DirRecordBytes* padded) {
  if (slot.size() == kDirRecordSize) return reinterpret_cast<const uint8_t*>(slot.data());
  size_t n = std::min(slot.size(), padded->size());
  std::memcpy(padded->data(), slot.data(), n);
  std::fill(padded->begin() + static_cast<std::ptrdiff_t>(n), padded->end(), 0);
  return padded->data();
}

// The watcher that gives `writer` the live record of every key-1 entry of an
// index being written, as a walk of the finished tree would read them.
isam::IndexEntryWatcher SearchFileWatcher(std::optional<SearchFileWriter>& writer) {
  return {LongPathKey, [&writer](std::string_view, RecordRef ref, std::span<const uint8_t> record) {
            if (!writer.has_value() || record.size() != kDirRecordSize) return;
            auto bytes = std::span<const uint8_t, kDirRecordSize>(record.data(), kDirRecordSize);
            if (IsDeletedRecord(bytes)) return;
            DirRecordTexts t = ViewDirRecordTexts(bytes);
            // A writer that failed refuses every later entry and its Finish.
            (void)writer->Add(t.LongPath, t.ShortPath, t.Description, ref);
          }};
}

// The layout of ZEV's files: any other is refused at open as a defect, so
// that no record is read with another length than it was written with.
constexpr isam::FileLayout kDirRecordLayout{static_cast<int32_t>(kDirRecordSize),
                                            kDirRecordKeyCount, DirRecordKeys};

isam::OpenOptions DatabaseOpenOptions(bool forReading) {
  return isam::OpenOptions{
      .readOnly = forReading, .shared = forReading, .layout = &kDirRecordLayout};
}

}  // namespace

Text BuildReorgKey(std::span<const uint8_t> record, int keyNumber, isam::StoreStatus& status) {
  if (record.size() != kDirRecordSize || (keyNumber != LongPathKey && keyNumber != ShortPathKey)) {
    status.Ok = false;
    return Text();
  }
  // Viewed in place: REORG builds two keys of every record.
  DirRecordTexts t =
      ViewDirRecordTexts(std::span<const uint8_t, kDirRecordSize>(record.data(), kDirRecordSize));
  return TrimBlanks(keyNumber == LongPathKey ? t.LongPath : t.ShortPath);
}

Text StoreErrorLine(int16_t n) {
  return "Btree error " + DecimalText(n) + " : " + isam::ErrorText(n);
}

Database::Database(const Settings& settings, platform::DosServices& dos, platform::Console& console,
                   isam::Store& store)
    : settings_(settings), dos_(dos), console_(console), store_(store) {}

Database::~Database() = default;

namespace {

// The file SCAN's bulk load spills its sorted runs to, beside its new files.
Text ScanRunFile(const Text& base) {
  isam::FileNames names;
  if (isam::FormFileNames(base + kScanBuildSuffix, &names) != 0) return Text();
  return isam::WithExtension(names.data, "RUN");
}

}  // namespace

void Database::HoldDirectory() {
  const Text& base = settings_.DatabaseBaseName;
  Text directory = isam::DirectoryOf(base);
  if (heldDirectory_ == directory) return;
  platform::DosCode code = dos_.HoldFilesDirectory(directory);
  if (code == platform::kDosFileNotFound || code == platform::kDosPathNotFound) {
    TerminateWithMessage(kDatabaseNotFoundLine);
  }
  if (code != platform::kDosOk) {
    TerminateWithMessage(StoreErrorLine(isam::MapDosError(isam::FileOperation::kOpen, code)));
  }
  heldDirectory_ = directory;
  // Every name a command of the program may create, open, rename or remove.
  isam::FileNames names;
  isam::FileNames scan;
  if (isam::FormFileNames(base, &names) != 0 ||
      isam::FormFileNames(base + kScanBuildSuffix, &scan) != 0) {
    return;  // too long: the store refuses it with its own line
  }
  std::vector<Text> paths = {names.data, names.index, names.dialog, names.save,
                             scan.data,  scan.index,  scan.dialog};
  for (const char* extension : {isam::kNewDataExtension, isam::kMessageExtension,
                                kSearchFileExtension, kSearchFileTempExtension, "LCK"}) {
    paths.push_back(isam::WithExtension(names.data, extension));
  }
  for (int k = 1; k <= kDirRecordKeyCount; ++k) paths.push_back(isam::SortFileName(names.data, k));
  paths.push_back(isam::WithExtension(scan.data, "RUN"));
  for (const Text& path : paths) {
    size_t last = path.find_last_of("\\/");
    Text name = last == Text::npos ? path : path.substr(last + 1);
    platform::HostStat st;
    if (dos_.LstatHeld(name, &st) == platform::kDosOk && st.type != platform::EntryType::kFile) {
      TerminateWithMessage(Text(1, '\xFE') + " " + name +
                           " in the database directory is not a regular file");
    }
  }
}

void Database::StoreFailed() { TerminateWithMessage(StoreFailureLine()); }

Text Database::StoreFailureLine() const { return StoreErrorLine(store_.Status().ErrorNumber); }

DatabaseFiles Database::Files() const {
  isam::FileNames names;
  if (isam::FormFileNames(settings_.DatabaseBaseName, &names) != 0) return DatabaseFiles();
  return DatabaseFiles{std::move(names.data), std::move(names.index)};
}

void Database::StartStore() {
  store_.InitStore(isam::kMinimumCacheRequest);
  if (!store_.Status().Ok) StoreFailed();
  storeStarted_ = true;
}

void Database::StopStore() {
  bulk_.reset();
  if (!storeStarted_) return;
  store_.ExitStore();
  storeStarted_ = false;
}

void Database::CreateDatabase() {
  HoldDirectory();
  ForgetSearchFile();
  store_.CreateFileblock(settings_.DatabaseBaseName, static_cast<int32_t>(kDirRecordSize),
                         kDirRecordKeyCount, DirRecordKeys);
  if (!store_.Status().Ok) StoreFailed();
}

void Database::OpenDatabase() { Open(false); }

void Database::OpenDatabaseForReading() { Open(true); }

void Database::Open(bool forReading) {
  HoldDirectory();
  const Text& base = settings_.DatabaseBaseName;
  store_.OpenFileblock(&handle_, base, DatabaseOpenOptions(forReading));
  // Tested first: a missing database has a line of its own.
  if (store_.Status().ErrorNumber == isam::kErrFileNotFound) {
    // An interrupted REORG moved the data file aside; REORG takes it up
    // again, where a SCAN would throw its records away.
    isam::FileNames names;
    if (isam::FormFileNames(base, &names) == 0 &&
        (dos_.FileExists(names.save) || dos_.FileExists(isam::WithExtension(names.data, "NEW")))) {
      TerminateWithMessage(StoreErrorLine(isam::kErrFileDefect));
    }
    TerminateWithMessage(kDatabaseNotFoundLine);
  }
  if (!store_.Status().Ok) StoreFailed();
  openPath_ = base;
  databaseOpen_ = true;
  readOnly_ = forReading;
}

platform::DosCode Database::OpenLockFile() {
  if (lock_ != nullptr) return platform::kDosOk;
  return dos_.OpenLockFile(settings_.DatabaseBaseName + ".LCK", &lock_);
}

namespace {

size_t KindIndex(DatabaseLock::Kind kind) { return static_cast<size_t>(kind); }

}  // namespace

void DatabaseLock::Release() {
  if (database_ == nullptr) return;
  std::exchange(database_, nullptr)->LetGo(kind_);
}

void Database::LetGo(DatabaseLock::Kind kind) {
  if (--holds_[KindIndex(kind)] > 0) return;
  // A run unwinding from a failure with its files open for writing keeps the
  // lock until the close at its end has written them back.
  if (databaseOpen_ && !readOnly_) {
    letGoAtClose_[KindIndex(kind)] = true;
    return;
  }
  Unlock(kind);
}

void Database::Unlock(DatabaseLock::Kind kind) {
  lock_->Unlock(kind == DatabaseLock::Kind::kWriter ? platform::LockByte::kWriter
                                                    : platform::LockByte::kAccess);
}

void Database::LetGoAfterClose() {
  // The access lock before the writer lock, as the sections end.
  for (DatabaseLock::Kind kind :
       {DatabaseLock::Kind::kChange, DatabaseLock::Kind::kReading, DatabaseLock::Kind::kWriter}) {
    const size_t i = KindIndex(kind);
    if (!letGoAtClose_[i] || holds_[i] > 0) continue;
    letGoAtClose_[i] = false;
    Unlock(kind);
  }
}

DatabaseLock Database::LockForWriting() {
  HoldDirectory();
  if (holds_[KindIndex(DatabaseLock::Kind::kWriter)] > 0) {
    ++holds_[KindIndex(DatabaseLock::Kind::kWriter)];
    return DatabaseLock(*this, DatabaseLock::Kind::kWriter);
  }
  platform::DosCode code = OpenLockFile();
  if (code == platform::kDosOk) {
    code = lock_->Lock(platform::LockByte::kWriter, platform::LockKind::kExclusive, kLockWaitMs);
  }
  if (code != platform::kDosOk) {
    TerminateWithMessage(
        StoreErrorLine(code == platform::kDosSharingViolation
                           ? int16_t{isam::kErrAccess}
                           : isam::MapDosError(isam::FileOperation::kCreate, code)));
  }
  ++holds_[KindIndex(DatabaseLock::Kind::kWriter)];
  letGoAtClose_[KindIndex(DatabaseLock::Kind::kWriter)] = false;
  DatabaseLock held(*this, DatabaseLock::Kind::kWriter);
  // What a SCAN that did not finish built is of no use to anyone.
  isam::FileNames names;
  if (isam::FormFileNames(settings_.DatabaseBaseName + kScanBuildSuffix, &names) == 0) {
    (void)store_.Files().DeleteFile(names.index);
    (void)store_.Files().DeleteFile(names.data);
    (void)store_.Files().DeleteFile(isam::WithExtension(names.data, "RUN"));
  }
  return held;
}

DatabaseLock Database::TryLockForWriting() {
  HoldDirectory();
  const size_t i = KindIndex(DatabaseLock::Kind::kWriter);
  if (holds_[i] == 0) {
    if (OpenLockFile() != platform::kDosOk) return DatabaseLock();
    if (lock_->Lock(platform::LockByte::kWriter, platform::LockKind::kExclusive, 0) !=
        platform::kDosOk) {
      return DatabaseLock();
    }
    letGoAtClose_[i] = false;
  }
  ++holds_[i];
  return DatabaseLock(*this, DatabaseLock::Kind::kWriter);
}

platform::DosCode Database::TakeAccess(bool exclusive) {
  using platform::LockByte;
  using platform::LockKind;
  LockKind turnstile = exclusive ? LockKind::kExclusive : LockKind::kShared;
  if (platform::DosCode code = lock_->Lock(LockByte::kTurnstile, turnstile, kLockWaitMs)) {
    return code;
  }
  platform::DosCode code = lock_->Lock(
      LockByte::kAccess, exclusive ? LockKind::kExclusive : LockKind::kShared, kLockWaitMs);
  lock_->Unlock(LockByte::kTurnstile);
  return code;
}

DatabaseLock Database::TryBeginChange() {
  assert(holds_[KindIndex(DatabaseLock::Kind::kWriter)] > 0);
  const size_t i = KindIndex(DatabaseLock::Kind::kChange);
  if (holds_[i] == 0) {
    if (holds_[KindIndex(DatabaseLock::Kind::kWriter)] == 0 ||
        TakeAccess(true) != platform::kDosOk) {
      return DatabaseLock();
    }
    letGoAtClose_[i] = false;
  }
  ++holds_[i];
  return DatabaseLock(*this, DatabaseLock::Kind::kChange);
}

DatabaseLock Database::BeginChange() {
  DatabaseLock change = TryBeginChange();
  if (!change) TerminateWithMessage(StoreErrorLine(isam::kErrAccess));
  return change;
}

DatabaseLock Database::BeginReading() {
  HoldDirectory();
  const size_t i = KindIndex(DatabaseLock::Kind::kReading);
  if (holds_[i] == 0) {
    // A database in a directory the user may not write to, with no lock file
    // yet, is read as it stands: there is no writer to wait for.
    if (OpenLockFile() != platform::kDosOk) return DatabaseLock();
    if (TakeAccess(false) != platform::kDosOk) {
      TerminateWithMessage(StoreErrorLine(isam::kErrAccess));
    }
    letGoAtClose_[i] = false;
  }
  ++holds_[i];
  return DatabaseLock(*this, DatabaseLock::Kind::kReading);
}

void Database::CreateNewDatabase() {
  assert(holds_[KindIndex(DatabaseLock::Kind::kWriter)] > 0);
  HoldDirectory();
  openPath_ = settings_.DatabaseBaseName + kScanBuildSuffix;
  store_.CreateFileblock(openPath_, static_cast<int32_t>(kDirRecordSize), 2, DirRecordKeys);
  if (!store_.Status().Ok) StoreFailed();
  store_.OpenFileblock(&handle_, openPath_);
  if (!store_.Status().Ok) StoreFailed();
  databaseOpen_ = true;
  if (bulkAdding_) {
    bulk_ = std::make_unique<isam::BulkLoad>(
        store_, handle_, ScanRunFile(settings_.DatabaseBaseName), BuildReorgKey);
  }
}

void Database::FlushAdded() {
  if (bulk_ == nullptr) return;
  bulk_->Flush();
  if (!store_.Status().Ok) StoreFailed();
}

void Database::FinishAdding() {
  if (bulk_ == nullptr) return;
  BeginSearchFile(&addedSearchFile_);
  isam::IndexEntryWatcher watcher = SearchFileWatcher(addedSearchFile_);
  bulk_->Finish(addedSearchFile_.has_value() ? &watcher : nullptr);
  if (!store_.Status().Ok) StoreFailed();
  bulk_.reset();
}

void Database::InstallNewDatabase() {
  // Through the store's file services, as the files were written.
  platform::FileSystem& files = store_.Files();
  auto fail = [](int16_t error) { TerminateWithMessage(StoreErrorLine(error)); };
  isam::FileNames fresh;
  isam::FileNames names;
  if (int16_t e = isam::FormFileNames(settings_.DatabaseBaseName + kScanBuildSuffix, &fresh)) {
    fail(e);
  }
  if (int16_t e = isam::FormFileNames(settings_.DatabaseBaseName, &names)) fail(e);
  // Marked before it is in place: until the mark is cleared, a data file
  // beside an index it does not belong to is never opened as clean.
  if (int16_t e = isam::WriteDataFileMark(files, fresh.data, 1)) fail(e);
  DatabaseLock change = BeginChange();
  for (const Text& leftover : {names.save, isam::WithExtension(names.data, "NEW"), names.dialog}) {
    platform::DosCode code = files.DeleteFile(leftover);
    if (code != platform::kDosOk && code != platform::kDosFileNotFound &&
        code != platform::kDosPathNotFound) {
      fail(isam::MapDosError(isam::FileOperation::kDelete, code));
    }
  }
  if (platform::DosCode code = files.RenameFile(fresh.data, names.data)) {
    fail(isam::MapDosError(isam::FileOperation::kRename, code));
  }
  if (platform::DosCode code = files.RenameFile(fresh.index, names.index)) {
    fail(isam::MapDosError(isam::FileOperation::kRename, code));
  }
  // The renames made durable before the mark is cleared: after a crash the
  // names hold the new files, or the old ones with SCAN's own beside them.
  if (int16_t e = isam::SyncDirectoryOf(files, names.data)) fail(e);
  if (int16_t e = isam::WriteDataFileMark(files, names.data, 0)) fail(e);
}

void Database::CloseDatabase() {
  if (!databaseOpen_) return;
  // Locks whose sections ended while the files were open go once they are
  // closed, also when the close fails.
  struct LetGoAtEnd {
    Database& database;
    ~LetGoAtEnd() { database.LetGoAfterClose(); }
  } letGo{*this};
  // An unfinished bulk load goes first and leaves the files marked.
  bulk_.reset();
  // Cleared first: when the close fails, the run ends, and the close that the
  // end of the run performs must not try again.
  databaseOpen_ = false;
  store_.CloseFileblock(&handle_);
  if (!store_.Status().Ok) StoreFailed();
}

Text Database::DescriptionOf(const Text& head) { return CutText(FirstLine(head), kMaxDescription); }

Database::DescriptionLookup Database::DescriptionAt(const Text& file) {
  if (file.empty()) return nullptr;
  return [this, file](Text* head) {
    if (!dos_.FileExists(file)) return false;
    // A file that cannot be read gives an empty line.
    if (dos_.ReadFileHead(file, kDescriptionHead, head) != platform::kDosOk) head->clear();
    return true;
  };
}

bool Database::AddDirectory(DirRecord r) {
  // The description file lies in the directory the short path names; a
  // condensed short path names none, and the long path is taken.
  const Text& directory = IsCondensedShortPath(r.ShortPath) ? r.LongPath : r.ShortPath;
  Text descriptionFile = EnsureTrailingBackslash(directory) + "ZEV.DES";
  return Add(std::move(r), DescriptionAt(descriptionFile));
}

bool Database::AddCurrentDirectory(DirRecord r, bool mayHoldDescription) {
  return Add(std::move(r), DescriptionAt(mayHoldDescription ? Text("ZEV.DES") : Text()));
}

bool Database::AddListedDirectory(DirRecord r, const Text* descriptionHead) {
  if (descriptionHead == nullptr) return Add(std::move(r), nullptr);
  return Add(std::move(r), [descriptionHead](Text* head) {
    *head = *descriptionHead;
    return true;
  });
}

bool Database::HasDirectory(const DirRecord& r) {
  assert(DatabaseOpen());
  for (auto [key, text] :
       {std::pair{LongPathKey, TrimBlanks(CutText(r.LongPath, kMaxLongPath))},
        std::pair{ShortPathKey, TrimBlanks(CutText(r.ShortPath, kMaxShortPath))}}) {
    bool there = store_.KeyExists(handle_, key, 0, text);
    if (!store_.Status().Ok) StoreFailed();
    if (there) return true;
  }
  return false;
}

bool Database::Add(DirRecord r, const DescriptionLookup& lookup) {
  assert(DatabaseOpen());
  // The keys are those of the texts as the record stores them.
  r.LongPath = CutText(r.LongPath, kMaxLongPath);
  r.ShortPath = CutText(r.ShortPath, kMaxShortPath);
  Text k1 = TrimBlanks(r.LongPath);
  Text k2 = TrimBlanks(r.ShortPath);

  auto present = [&](int key, const Text& text) {
    bool there =
        bulk_ != nullptr ? bulk_->Contains(key, text) : store_.KeyExists(handle_, key, 0, text);
    if (!store_.Status().Ok) StoreFailed();
    return there;
  };
  if (present(LongPathKey, k1) || present(ShortPathKey, k2)) return false;

  // Read only for a record that is added; without the file the caller's
  // description stays.
  Text head;
  if (lookup && lookup(&head)) r.Description = DescriptionOf(head);

  ForgetSearchFile();
  isam::RecordRef n = 0;
  if (bulk_ != nullptr) {
    const std::string_view keys[] = {k1, k2};
    bulk_->Add(&n, Bytes(EncodeDirRecord(r)), keys);
    if (!store_.Status().Ok) StoreFailed();
    ++totalAddCount_;
    ++driveAddCount_;
    return true;
  }
  DirRecordBytes encoded = EncodeDirRecord(r);
  store_.AddRecord(handle_, &n, Bytes(encoded));
  if (!store_.Status().Ok) StoreFailed();
  store_.AddKey(handle_, LongPathKey, n, k1);
  if (!store_.Status().Ok) StoreFailed();
  store_.AddKey(handle_, ShortPathKey, n, k2);
  if (!store_.Status().Ok) StoreFailed();
  if (inStep_.has_value()) {
    // The search file holds the texts as the record stores them.
    DirRecordTexts t = ViewDirRecordTexts(encoded);
    if (!inStep_->changes.Add(t.LongPath, t.ShortPath, t.Description, n)) {
      inStep_.reset();
      RemoveSearchFiles();
    }
  }
  ++totalAddCount_;
  ++driveAddCount_;
  return true;
}

bool Database::DeleteDirectory(const DirRecord& r) {
  assert(DatabaseOpen());
  if (settings_.LongNameMode) {
    return DeleteByKey(LongPathKey, TrimBlanks(CutText(r.LongPath, kMaxLongPath)));
  }
  return DeleteByKey(ShortPathKey, TrimBlanks(CutText(r.ShortPath, kMaxShortPath)));
}

void Database::DropVanishedDirectory(const Text& longPath) {
  if (longPath.size() > kMaxLongPath) return;
  // As the automatic update: skipped while another run may change the
  // database.
  DatabaseLock writer = TryLockForWriting();
  if (!writer) return;
  DatabaseLock change = TryBeginChange();
  if (!change) return;
  StartStore();
  OpenDatabase();
  KeepSearchFileInStep();
  (void)DeleteByKey(LongPathKey, TrimBlanks(longPath));  // not there: nothing to drop
  CloseDatabase();
  FinishSearchFileInStep();
  StopStore();
}

bool Database::DeleteByKey(int findKey, const Text& keyText) {
  isam::RecordRef n = 0;
  store_.FindKey(handle_, findKey, &n, keyText);
  // Only "no matching key" means that the directory is not in the database;
  // any other failure of the search is a failure of the store.
  if (!store_.Status().Ok) {
    if (store_.Status().ErrorNumber == isam::kErrNoMatchingKey) return false;
    StoreFailed();
  }

  // The stored record names both of its key entries: deleting those, rather
  // than entries built from the caller's texts (whose other form may differ
  // from the stored one), never leaves a record indexed under one key only.
  Text stored;
  store_.ReadRecord(handle_, n, &stored);
  if (!store_.Status().Ok) StoreFailed();
  if (stored.size() != kDirRecordSize) {
    stored.resize(kDirRecordSize, '\0');
  }
  auto bytes = std::span<const uint8_t, kDirRecordSize>(
      reinterpret_cast<const uint8_t*>(stored.data()), kDirRecordSize);
  DirRecord s = DecodeDirRecord(bytes);
  Text s1 = TrimBlanks(s.LongPath);
  Text s2 = TrimBlanks(s.ShortPath);
  // The entry found must lead to a slot that holds its text, and a live
  // record must be indexed under both of its texts; otherwise the files
  // disagree, and the defect is reported before anything changes (no
  // "deleted" for a change that would not be in the files).
  bool belongs = (findKey == LongPathKey ? s1 : s2) == keyText;
  if (belongs && !IsDeletedRecord(bytes)) {
    belongs = store_.KeyExists(handle_, LongPathKey, n, s1) &&
              store_.KeyExists(handle_, ShortPathKey, n, s2);
    if (!store_.Status().Ok) StoreFailed();
  }
  if (!belongs) TerminateWithMessage(StoreErrorLine(isam::kErrFileDefect));
  ForgetSearchFile();

  if (IsDeletedRecord(bytes)) {
    // An entry that leads to a free slot: the record is already gone. Its
    // texts are still in the slot (the store overwrites only the link), so
    // the entries that lead there are removed and the index is whole again.
    for (auto [key, text] : {std::pair{LongPathKey, &s1}, std::pair{ShortPathKey, &s2}}) {
      bool there = store_.KeyExists(handle_, key, n, *text);
      if (!store_.Status().Ok) StoreFailed();
      if (!there) continue;
      store_.DeleteKey(handle_, key, n, *text);
      if (!store_.Status().Ok) StoreFailed();
    }
    return true;
  }

  store_.DeleteRecord(handle_, n);
  if (!store_.Status().Ok) StoreFailed();
  store_.DeleteKey(handle_, LongPathKey, n, s1);
  if (!store_.Status().Ok) StoreFailed();
  store_.DeleteKey(handle_, ShortPathKey, n, s2);
  if (!store_.Status().Ok) StoreFailed();
  if (inStep_.has_value()) inStep_->changes.Remove(n);
  return true;
}

std::optional<DirRecord> Database::ReadDirectory(RecordRef ref) {
  assert(DatabaseOpen());
  Text slot;
  store_.ReadRecord(handle_, ref, &slot);
  if (!store_.Status().Ok) return std::nullopt;
  DirRecordBytes padded;
  return DecodeDirRecord(
      std::span<const uint8_t, kDirRecordSize>(RecordBytesOf(slot, &padded), kDirRecordSize));
}

bool Database::RestructureDatabase() {
  ForgetSearchFile();
  constexpr int32_t kLength = static_cast<int32_t>(kDirRecordSize);
  isam::RestructureDataFile(store_, settings_.DatabaseBaseName, kLength, kLength, 0, 0,
                            isam::DefaultRestructurer, isam::UnchangedRecord, 0);
  return store_.Status().Ok;
}

IndexRebuild Database::RebuildIndex() {
  ForgetSearchFile();
  IndexRebuild outcome;
  // The search file is written as the new key-1 tree is, from the same
  // entries and records a walk of the finished tree would read; it is put
  // in place once the files it describes are complete.
  std::optional<SearchFileWriter> writer;
  BeginSearchFile(&writer);
  isam::IndexEntryWatcher watcher = SearchFileWatcher(writer);
  isam::ReindexFileblock(store_, settings_.DatabaseBaseName, kDirRecordKeyCount, DirRecordKeys, 0,
                         BuildReorgKey, 1, &outcome.duplicatesReported, isam::UnchangedRecord, 0,
                         isam::kSortRunBytes, writer.has_value() ? &watcher : nullptr);
  outcome.ok = store_.Status().Ok;
  if (outcome.ok && writer.has_value()) outcome.searchFileWritten = FinishSearchFile(*writer);
  return outcome;
}

void Database::BeginSearchFile(std::optional<SearchFileWriter>* writer) {
  writer->reset();
  Text path = SearchFilePath();
  if (path.empty()) return;
  writer->emplace(dos_, path, isam::WithExtension(path, kSearchFileTempExtension));
  if (!(*writer)->Begin()) writer->reset();
}

bool Database::FinishSearchFile(SearchFileWriter& writer) {
  store_.OpenFileblock(&handle_, settings_.DatabaseBaseName,
                       isam::OpenOptions{.readOnly = true, .layout = &kDirRecordLayout});
  if (!store_.Status().Ok) {
    store_.MutableStatus() = isam::StoreStatus{};
    return false;
  }
  platform::FileIdentity data;
  platform::FileIdentity index;
  bool written = store_.IdentifyFiles(handle_, &data, &index) && writer.Finish(data, index);
  store_.CloseFileblock(&handle_);
  if (!store_.Status().Ok) {
    store_.MutableStatus() = isam::StoreStatus{};
    return false;
  }
  // The next change removes this one again.
  if (written) searchFileForgotten_ = false;
  return written;
}

Text Database::SearchFilePath() const {
  DatabaseFiles files = Files();
  if (files.data.empty()) return Text();
  return isam::WithExtension(files.data, kSearchFileExtension);
}

void Database::ForgetSearchFile() {
  if (searchFileForgotten_) return;
  searchFileForgotten_ = true;
  if (keepSearchFile_ && !inStep_.has_value() && databaseOpen_ && BeginSearchFileInStep()) return;
  RemoveSearchFiles();
}

bool Database::SearchFileTrustOf(SearchFileTrust* trust) {
  trust->user = dos_.host().UserId();
  return store_.DataFileOwner(handle_, &trust->dataOwner);
}

bool Database::OpenSearchFile(SearchFileReader* reader) {
  assert(DatabaseOpen());
  platform::FileIdentity data;
  platform::FileIdentity index;
  Text path = SearchFilePath();
  SearchFileTrust trust;
  if (path.empty() || !store_.IdentifyFiles(handle_, &data, &index) || !SearchFileTrustOf(&trust)) {
    return false;
  }
  return reader->Open(dos_, path, data, index, trust, SearchChangesPath());
}

bool Database::WriteSearchFile() {
  assert(StoreStarted());
  if (addedSearchFile_.has_value()) {
    bool written = FinishSearchFile(*addedSearchFile_);
    addedSearchFile_.reset();
    return written;
  }
  if (databaseOpen_) return readOnly_ && WriteSearchFileFromOpen();
  store_.OpenFileblock(&handle_, settings_.DatabaseBaseName,
                       isam::OpenOptions{.readOnly = true, .layout = &kDirRecordLayout});
  if (!store_.Status().Ok) return false;
  databaseOpen_ = true;
  readOnly_ = true;
  bool written = WriteSearchFileFromOpen();
  databaseOpen_ = false;
  store_.CloseFileblock(&handle_);
  return written && store_.Status().Ok;
}

bool Database::WriteSearchFileFromOpen() {
  Text path = SearchFilePath();
  if (path.empty()) return false;
  SearchFileWriter writer(dos_, path, isam::WithExtension(path, kSearchFileTempExtension));
  if (!writer.Begin()) return false;
  // From the first key: no key is smaller than the empty one.
  RecordRef ref = 0;
  store_.FindKey(handle_, LongPathKey, &ref, "");
  if (!store_.Status().Ok && store_.Status().ErrorNumber != isam::kErrNoMatchingKey) return false;
  Text key;
  std::string_view slot;
  DirRecordBytes padded;
  for (;;) {
    store_.NextKey(handle_, LongPathKey, &ref, &key);
    if (!store_.Status().Ok) {
      if (store_.Status().ErrorNumber == isam::kErrNoLargerKey) break;
      return false;
    }
    store_.ReadRecordInPlace(handle_, ref, &slot);
    if (!store_.Status().Ok) return false;
    auto bytes =
        std::span<const uint8_t, kDirRecordSize>(RecordBytesOf(slot, &padded), kDirRecordSize);
    if (IsDeletedRecord(bytes)) continue;
    DirRecordTexts t = ViewDirRecordTexts(bytes);
    if (!writer.Add(t.LongPath, t.ShortPath, t.Description, ref)) return false;
  }
  platform::FileIdentity data;
  platform::FileIdentity index;
  if (!store_.IdentifyFiles(handle_, &data, &index) || !writer.Finish(data, index)) return false;
  // A side file of the search file replaced would never be read again.
  (void)dos_.DeleteFile(SearchChangesPath());
  // The next change removes this one again.
  searchFileForgotten_ = false;
  return true;
}

bool LiveRecordWalk::Next() {
  assert(database_.DatabaseOpen());
  Store& store = database_.store_;
  isam::FileblockHandle handle = database_.handle_;
  std::string_view slot;  // valid until the next store operation
  for (;;) {
    store.NextKey(handle, LongPathKey, &ref_, &key_);
    if (!store.Status().Ok) {
      if (store.Status().ErrorNumber == isam::kErrNoLargerKey) return false;
      database_.StoreFailed();
    }
    store.ReadRecordInPlace(handle, ref_, &slot);
    if (!store.Status().Ok) database_.StoreFailed();
    bytes_ = RecordBytesOf(slot, &padded_);
    if (!IsDeletedRecord(Bytes())) return true;
  }
}

void Database::RecordCurrentDirectory() {
  if (!settings_.AutoUpdate) return;
  DirRecord r;
  // Taken whole: a directory whose form does not fit its field is not
  // recorded rather than recorded under a cut path that names another. With
  // long names a short form that does not fit is condensed.
  Text shortForm = dos_.GetCurrentDirectory(0, SIZE_MAX);
  r.LongPath = shortForm;
  if (settings_.LongNameMode) {
    Text longPath;
    if (dos_.LongPathName(true, shortForm, &longPath) == platform::kDosOk) r.LongPath = longPath;
    if (!FitsRecordLimits(r.LongPath)) return;
  } else if (shortForm.size() > kMaxShortPath || PathDepth(shortForm) > kMaxRecordedDepth) {
    return;
  }
  r.ShortPath = RecordShortPath(shortForm);

  // A directory recorded already is found by a reader: the files are not
  // opened for writing, so they and the search file stay as they are.
  bool present = false;
  {
    DatabaseLock reading = BeginReading();
    StartStore();
    OpenDatabaseForReading();
    present = HasDirectory(r);
    CloseDatabase();
    StopStore();
  }
  if (present) return;

  // Not worth a failure: the change of directory has happened. While
  // another run may change the database, the directory is not recorded.
  bool added = false;
  {
    DatabaseLock writer = TryLockForWriting();
    if (!writer) return;
    DatabaseLock change = TryBeginChange();
    if (!change) return;
    StartStore();
    OpenDatabase();
    KeepSearchFileInStep();
    added = AddDirectory(r);
    CloseDatabase();
    FinishSearchFileInStep();
    StopStore();
  }
  if (added) {
    console_.WriteLine("");
    console_.WriteLine("Database updated");
  }
}

}  // namespace zev
