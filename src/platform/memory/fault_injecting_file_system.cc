// The fault-injecting wrapper: every file it hands out is a FaultyFile that
// asks the wrapper what becomes of each read and write.
#include "platform/memory/fault_injecting_file_system.h"

#include <new>

namespace zev::platform {

// One file of the wrapper. `base` is null for a file created after the stop:
// it takes every write and reads as empty.
class FaultyFile : public File {
 public:
  // Keeps a reference to the wrapper for its counters, so the wrapper must outlive the files it
  // hands out.
  FaultyFile(FaultInjectingFileSystem& fs, std::unique_ptr<File> base)
      : fs_(fs), base_(std::move(base)) {}

  [[nodiscard]] DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    DosCode code = 0;
    if (fs_.NextReadFails(&code)) {
      // With code 0 the read is halved: a request for 9 bytes asks the base for 4.
      if (code != 0) return code;
      n /= 2;
    }
    if (base_ == nullptr) return kDosOk;
    return base_->ReadAt(offset, buf, n, got);
  }

  [[nodiscard]] DosCode WriteAt(uint64_t offset, const void* buf, size_t n,
                                size_t* written) override {
    *written = 0;
    DosCode code = 0;
    switch (fs_.NextWrite(&code)) {
      case FaultInjectingFileSystem::WriteFate::kPass:
        break;
      case FaultInjectingFileSystem::WriteFate::kFail:
        return code;
      case FaultInjectingFileSystem::WriteFate::kShort:
        n /= 2;
        break;
      // Success with 0 bytes written: a full disk shows only in the count, so the caller has to
      // compare it.
      case FaultInjectingFileSystem::WriteFate::kNothing:
        return kDosOk;
      // Reports the full length although nothing is stored, so the caller carries on as if the
      // write had been made.
      case FaultInjectingFileSystem::WriteFate::kDrop:
        *written = n;
        return kDosOk;
    }
    // While the wrapper is stopped the write was already dropped above; this is for a file without
    // a base when StopAfterWrites has been set again since.
    if (base_ == nullptr) {
      *written = n;
      return kDosOk;
    }
    return base_->WriteAt(offset, buf, n, written);
  }

  [[nodiscard]] DosCode Size(uint64_t* size) override {
    *size = 0;
    return base_ == nullptr ? DosCode{kDosOk} : base_->Size(size);
  }

  [[nodiscard]] DosCode Identify(FileIdentity* out) override {
    if (base_ == nullptr) return File::Identify(out);
    return base_->Identify(out);
  }

  [[nodiscard]] DosCode Ownership(uint32_t* uid, uint32_t* mode) override {
    if (base_ == nullptr) return File::Ownership(uid, mode);
    return base_->Ownership(uid, mode);
  }

  [[nodiscard]] DosCode DenyOthersWrite() override {
    if (base_ == nullptr) return kDosInvalidHandle;
    return base_->DenyOthersWrite();
  }

  [[nodiscard]] DosCode Truncate(uint64_t size) override {
    if (fs_.Stopped() || base_ == nullptr) return kDosOk;
    return base_->Truncate(size);
  }

  [[nodiscard]] DosCode Sync() override {
    if (fs_.Stopped() || base_ == nullptr) return kDosOk;
    return base_->Sync();
  }

  [[nodiscard]] DosCode Close() override {
    DosCode code = base_ == nullptr ? DosCode{kDosOk} : base_->Close();
    return fs_.closeCode_ != 0 ? fs_.closeCode_ : code;
  }

 private:
  FaultInjectingFileSystem& fs_;
  std::unique_ptr<File> base_;
};

// Decides the fate of one write. Counted positions come from the counter: with 5 writes made,
// FailWrite(2, code) sets 7, so the sixth passes and the seventh fails. A position of 0 is never
// met, because the counter is raised before it is compared. When several faults fall on one write,
// the first in this order wins.
FaultInjectingFileSystem::WriteFate FaultInjectingFileSystem::NextWrite(DosCode* code) {
  // Dropped writes do not raise writes_, so Writes() stays at the stopping point: set after 3
  // writes, StopAfterWrites(2) lets the fourth and fifth through and drops the rest.
  if (Stopped()) {
    ++dropped_;
    return WriteFate::kDrop;
  }
  ++writes_;
  if (writes_ == throwWriteAt_) throw std::bad_alloc();
  if (writes_ == failWriteAt_) {
    *code = failWriteCode_;
    return WriteFate::kFail;
  }
  if (writes_ == shortWriteAt_) return WriteFate::kShort;
  if (diskFull_) return WriteFate::kNothing;
  return WriteFate::kPass;
}

bool FaultInjectingFileSystem::NextReadFails(DosCode* code) {
  ++reads_;
  // Equality and not a range, so the fault strikes once and a retry goes through.
  if (reads_ != failReadAt_) return false;
  *code = failReadCode_;
  return true;
}

bool FaultInjectingFileSystem::NextOpenFails(DosCode* code) {
  ++opens_;
  if (opens_ != failOpenAt_) return false;
  *code = failOpenCode_;
  return true;
}

DosCode FaultInjectingFileSystem::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  DosCode code = 0;
  // Checked before the stop, so a set open fault still strikes afterwards.
  if (NextOpenFails(&code)) return code;
  if (Stopped()) {
    ++dropped_;
    *out = std::make_unique<FaultyFile>(*this, nullptr);
    return kDosOk;
  }
  std::unique_ptr<File> base;
  if (DosCode c = base_.CreateFile(path, &base)) return c;
  *out = std::make_unique<FaultyFile>(*this, std::move(base));
  return kDosOk;
}

DosCode FaultInjectingFileSystem::OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                           std::unique_ptr<File>* out) {
  DosCode code = 0;
  if (NextOpenFails(&code)) return code;
  // Not affected by the stop: existing files can still be opened and read with what reached them
  // before it.
  std::unique_ptr<File> base;
  if (DosCode c = base_.OpenFile(path, mode, exclusive, &base)) return c;
  *out = std::make_unique<FaultyFile>(*this, std::move(base));
  return kDosOk;
}

DosCode FaultInjectingFileSystem::DeleteFile(const Text& path) {
  if (Stopped()) {
    ++dropped_;
    return kDosOk;
  }
  return base_.DeleteFile(path);
}

DosCode FaultInjectingFileSystem::SyncDirectory(const Text& path) {
  if (Stopped()) return kDosOk;  // nothing after the stop reaches the disk
  return base_.SyncDirectory(path);
}

DosCode FaultInjectingFileSystem::RenameFile(const Text& from, const Text& to) {
  if (Stopped()) {
    ++dropped_;
    return kDosOk;
  }
  return base_.RenameFile(from, to);
}

}  // namespace zev::platform
