// RestructureDataFile: the data file is moved aside as the save file and its
// live records are copied, in slot order, into a new data file.
//
// Files on the way, and what a run killed at each point leaves:
//   step                          DAT   SAV   NEW        next run
//   start                         old   -     -          starts over
//   data file renamed             -     old   -          continues from SAV
//   new file written              -     old   partial    continues from SAV
//   new file complete, SAV gone   -     -     complete   renames NEW into place
//   NEW renamed                   new   -     -          done
// The save file is deleted only once the new file is complete and durable, so
// a NEW left alone is always complete; it is recognised by its own header.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "isam/file_names.h"
#include "isam/format.h"
#include "isam/reorg.h"
#include "isam/reorg_files.h"

namespace zev::isam {

using platform::DosCode;
using platform::File;
using platform::FileSystem;
using platform::kDosOk;

bool DefaultRestructurer(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord,
                         int32_t* length, StoreStatus&) {
  if (oldRecord.size() >= 4 && GetI32(oldRecord.data()) != 0) return false;
  size_t n =
      std::min({static_cast<size_t>(std::max(*length, 0)), oldRecord.size(), newRecord.size()});
  std::memcpy(newRecord.data(), oldRecord.data(), n);
  std::fill(newRecord.begin() + static_cast<std::ptrdiff_t>(n), newRecord.end(), 0);
  return true;
}

void UnchangedRecord(std::span<uint8_t>, int32_t, int, int32_t) {}

namespace {

// The name the new data file is written under until it is complete.
Text NewDataFileName(const FileNames& names) {
  return WithExtension(names.data, kNewDataExtension);
}

// True when `path` holds a complete data file of `recordLength`: its length
// a whole number of slots and its header naming that length and the last
// slot. Only such a file left alone by an interrupted run is taken up.
bool IsCompleteDataFile(FileSystem& files, const Text& path, int32_t recordLength) {
  std::unique_ptr<File> file;
  if (files.OpenFile(path, platform::OpenMode::kReadOnly, true, &file) != kDosOk) return false;
  uint8_t raw[kDataHeaderSize];
  uint64_t size = 0;
  bool complete = ReadExactly(*file, 0, raw, sizeof raw) == 0 && file->Size(&size) == kDosOk;
  (void)CloseFile(&file);  // only read, for the header
  if (!complete) return false;
  DataHeader h;
  h.DecodeFrom(raw);
  uint64_t length = static_cast<uint64_t>(recordLength);
  return h.recordLength == recordLength && size % length == 0 && h.highestRecord >= 0 &&
         size / length == static_cast<uint64_t>(h.highestRecord) + 1 && h.freeHead == kEndOfChain &&
         h.freeCount == 0;
}

class Restructure {
 public:
  Restructure(Store& store, const FileNames& names, int32_t newLength, int32_t oldLength,
              const RecordRestructurer& restructurer, const RecordConverter& converter,
              int32_t userValue)
      : store_(store),
        status_(store.MutableStatus()),
        files_(store.Files()),
        names_(names),
        newName_(NewDataFileName(names)),
        newLength_(newLength),
        oldLength_(oldLength),
        restructurer_(restructurer),
        converter_(converter),
        userValue_(userValue) {}

  void Run() {
    if (!MoveDataFileAside()) return;
    if (!CreateNewDataFile()) return;
    if (int16_t error = CopyLiveRecords(); error != 0) return Undo(error);
    Finish();
  }

 private:
  // The data file becomes the save file, or a save file left
  // by an interrupted run is taken as it is.
  bool MoveDataFileAside() {
    bool saveExists = files_.FileExists(names_.save);
    bool dataExists = files_.FileExists(names_.data);
    if (saveExists && dataExists) return Fail(kErrReorgBothFiles);
    if (!saveExists && !dataExists && IsCompleteDataFile(files_, newName_, newLength_)) {
      // A run that was killed after it had deleted the save file: its new
      // file is complete and becomes the data file this run starts from.
      if (DosCode rc = files_.RenameFile(newName_, names_.data); rc != kDosOk) {
        return Fail(MapDosError(FileOperation::kRename, rc));
      }
    }
    saveExistedAtStart_ = saveExists;
    DosCode rc = files_.RenameFile(names_.data, names_.save);
    if (rc == kDosOk) return true;
    if (MapDosError(FileOperation::kRename, rc) == kErrAccess) return Fail(kErrReorgLocked);
    if (files_.FileExists(names_.save)) return true;
    bool separateSave = names_.save != WithExtension(names_.data, kSaveExtension);
    if (separateSave && files_.FileExists(names_.data)) {
      // Another drive: DOS cannot rename across drives, so the data file is
      // copied, and then deleted. The old index is rebuilt later in any case.
      (void)files_.DeleteFile(names_.index);
      if (int16_t error = CopyWholeFile(files_, names_.data, names_.save, store_.FreeHeap());
          error != 0) {
        (void)files_.DeleteFile(names_.save);  // the incomplete copy; `error` is the outcome
        return Fail(error);
      }
      if (DosCode del = files_.DeleteFile(names_.data); del != kDosOk) {
        return Fail(MapDosError(FileOperation::kDelete, del));
      }
      return true;
    }
    return Fail(kErrReorgDataFileNotFound);
  }

  // The old index and dialog file go, and the new data file is
  // started with its header slot. A failure here leaves the save file alone.
  bool CreateNewDataFile() {
    // Either may be absent; an index left behind is replaced by the rebuild.
    (void)files_.DeleteFile(names_.index);
    (void)files_.DeleteFile(names_.dialog);
    if (DosCode rc = files_.CreateFile(newName_, &newFile_); rc != kDosOk) {
      (void)files_.DeleteFile(newName_);  // whatever the failed create left
      return Fail(MapDosError(FileOperation::kCreate, rc));
    }
    if (int16_t error = WriteHeader(0, 0); error != 0) {
      Undo(error);
      return false;
    }
    return true;
  }

  [[nodiscard]] int16_t WriteHeader(int32_t highest, uint8_t updateMark) {
    std::vector<uint8_t> slot(static_cast<size_t>(newLength_), 0);
    DataHeader h;
    h.freeHead = kEndOfChain;
    h.freeCount = 0;
    h.highestRecord = highest;
    h.recordLength = newLength_;
    h.keyCount = 0;
    h.UpdateMark = updateMark;
    h.EncodeTo(slot.data());
    // The rest of slot 0 is written once, at creation.
    size_t n = highest == 0 && updateMark == 0 ? slot.size() : kDataHeaderSize;
    return WriteExactly(*newFile_, 0, slot.data(), n);
  }

  // Every slot of the save file through the restructurer, the live records
  // appended to the new data file.
  [[nodiscard]] int16_t CopyLiveRecords() {
    const size_t recordBytes = static_cast<size_t>(oldLength_) + static_cast<size_t>(newLength_);
    if (store_.FreeHeap() < recordBytes) return kErrRecordBuffers;
    if (DosCode rc = files_.OpenFile(names_.save, platform::OpenMode::kReadOnly, true, &saveFile_);
        rc != kDosOk) {
      return MapDosError(FileOperation::kOpen, rc);
    }
    // Whether the old data file needs an index: it declared keys, or it was
    // itself left marked (the output of an interrupted REORG has no keys
    // yet). The new file must not open as a clean database until
    // ReindexFileblock has built that index.
    uint8_t raw[kDataHeaderSize];
    if (ReadExactly(*saveFile_, 0, raw, sizeof raw) == 0) {
      DataHeader old;
      old.DecodeFrom(raw);
      needsIndex_ = old.keyCount > 0 || old.UpdateMark != 0;
    }
    std::vector<uint8_t> oldRecord(static_cast<size_t>(oldLength_));
    std::vector<uint8_t> newRecord(static_cast<size_t>(newLength_));
    size_t bufferBytes = BufferBytesFor(store_.FreeHeap(), recordBytes, 2,
                                        static_cast<size_t>(std::max(oldLength_, newLength_)));
    SlotReader reader(*saveFile_, oldLength_, 1, bufferBytes);
    appender_ = std::make_unique<SlotAppender>(*newFile_, newLength_, 1, bufferBytes);
    int32_t slot = 0;
    std::span<const uint8_t> bytes;
    int16_t error = 0;
    bool end = false;
    if (CopiesUnchanged()) {
      // The store's own restructurer on records of one length, unconverted:
      // each live slot goes across as it is, deleted ones are left out.
      const size_t length = static_cast<size_t>(oldLength_);
      while ((error = reader.NextSlots(&slot, &bytes, &end)) == 0 && !end) {
        // Each stretch of live slots between deleted ones goes across whole.
        size_t live = 0;  // the first slot of the current stretch
        const size_t slots = bytes.size() / length;
        for (size_t i = 0; i <= slots; ++i) {
          bool deleted = i < slots && length >= 4 && GetI32(bytes.data() + i * length) != 0;
          if (i < slots && !deleted) continue;
          if (i > live) {
            error = appender_->AppendSlots(bytes.subspan(live * length, (i - live) * length));
            if (error != 0) return error;
          }
          live = i + 1;
        }
      }
      return error;
    }
    while ((error = reader.Next(&slot, &bytes, &end)) == 0 && !end) {
      std::copy(bytes.begin(), bytes.end(), oldRecord.begin());
      converter_(oldRecord, oldLength_, kConvertAfterRead, userValue_);
      std::fill(newRecord.begin(), newRecord.end(), 0);
      int32_t length = oldLength_;
      bool keep = restructurer_(oldRecord, newRecord, &length, status_);
      if (!status_.Ok) {
        status_ = StoreStatus{};
        return kErrReorgRestructurer;
      }
      if (!keep) continue;
      converter_(newRecord, newLength_, kConvertBeforeWrite, userValue_);
      if ((error = appender_->Append(newRecord)) != 0) return error;
    }
    return error;
  }

  // Writes back, makes the new file complete and durable, then puts it in
  // place of the save file. A failure keeps the save file (and drops the
  // incomplete new file), so the next run starts from the save file again.
  void Finish() {
    int16_t error = appender_->Flush();
    if (error == 0) error = WriteHeader(appender_->Highest(), needsIndex_ ? 1 : 0);
    if (error == 0) {
      if (DosCode rc = newFile_->Sync(); rc != kDosOk) {
        error = MapDosError(FileOperation::kReadWrite, rc);
      }
    }
    int16_t closeNew = CloseFile(&newFile_);
    int16_t closeSave = CloseFile(&saveFile_);
    if (error == 0) error = closeNew;
    if (error == 0) error = closeSave;
    if (error != 0) {
      (void)files_.DeleteFile(newName_);  // incomplete; the save file is kept
      Fail(error);
      return;
    }
    if (DosCode rc = files_.DeleteFile(names_.save); rc != kDosOk) {
      Fail(MapDosError(FileOperation::kDelete, rc));
      return;
    }
    if (DosCode rc = files_.RenameFile(newName_, names_.data); rc != kDosOk) {
      Fail(MapDosError(FileOperation::kRename, rc));
      return;
    }
    // The data file under its name for good; the save file gone for good.
    error = SyncDirectoryOf(files_, names_.data);
    if (error != 0) Fail(error);
  }

  // A failure after the new file was started: the new files are closed and
  // deleted and the save file becomes the data file again, unless it was
  // there when the call began.
  void Undo(int16_t error) {
    // On the way out of a failure, whose error is the outcome.
    (void)CloseFile(&newFile_);
    (void)CloseFile(&saveFile_);
    (void)files_.DeleteFile(newName_);
    (void)files_.DeleteFile(names_.index);
    (void)files_.DeleteFile(names_.dialog);
    if (!saveExistedAtStart_ && files_.RenameFile(names_.save, names_.data) != kDosOk) {
      // What stays of these is found by the next REORG, which starts from
      // the save file when there is one.
      if (CopyWholeFile(files_, names_.save, names_.data, store_.FreeHeap()) == 0) {
        (void)files_.DeleteFile(names_.save);
      } else {
        (void)files_.DeleteFile(names_.data);
      }
    }
    Fail(error);
  }

  bool Fail(int16_t error) {
    FailWith(status_, error);
    return false;
  }

  Store& store_;
  StoreStatus& status_;
  FileSystem& files_;
  const FileNames& names_;
  Text newName_;
  int32_t newLength_;
  int32_t oldLength_;
  // Whether the restructurer and converter are the store's own ones, which
  // between records of one length change nothing but drop deleted slots.
  bool CopiesUnchanged() const {
    using Restructurer =
        bool (*)(std::span<const uint8_t>, std::span<uint8_t>, int32_t*, StoreStatus&);
    using Converter = void (*)(std::span<uint8_t>, int32_t, int, int32_t);
    const Restructurer* r = restructurer_.target<Restructurer>();
    const Converter* c = converter_.target<Converter>();
    return oldLength_ == newLength_ && r != nullptr && *r == &DefaultRestructurer && c != nullptr &&
           *c == &UnchangedRecord;
  }

  const RecordRestructurer& restructurer_;
  const RecordConverter& converter_;
  int32_t userValue_;
  bool saveExistedAtStart_ = false;
  bool needsIndex_ = false;
  std::unique_ptr<File> newFile_;
  std::unique_ptr<File> saveFile_;
  std::unique_ptr<SlotAppender> appender_;
};

}  // namespace

void RestructureDataFile(Store& store, const Text& path, int32_t newRecordLength,
                         int32_t oldRecordLength, uint8_t, int32_t,
                         const RecordRestructurer& restructurer, const RecordConverter& converter,
                         int32_t userValue) {
  StoreStatus& status = store.MutableStatus();
  status = StoreStatus{};
  if (!store.Started()) return FailWith(status, kErrNotStarted);
  FileNames names;
  if (int16_t error = FormFileNames(path, &names); error != 0) return FailWith(status, error);
  if (newRecordLength > kMaxReorgRecordLength || oldRecordLength > kMaxReorgRecordLength) {
    return FailWith(status, kErrRecordSectionLength);
  }
  if (newRecordLength < kDataHeaderSize || oldRecordLength < 1) {
    return FailWith(status, kErrRecordLength);
  }
  Restructure(store, names, newRecordLength, oldRecordLength, restructurer, converter, userValue)
      .Run();
}

}  // namespace zev::isam
