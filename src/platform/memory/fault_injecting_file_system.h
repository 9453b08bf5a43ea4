// A FileSystem wrapper over any FileSystem that injects faults, so that tests
// can watch the store meet failed and short writes, a full disk, failed reads
// and opens, and a crash: after "stop dead" every later change (write,
// create, truncate, delete, rename) is dropped silently, so the files keep
// only what was written before, as after a power cut.
// Writes (WriteAt calls), reads (ReadAt calls) and opens (CreateFile and
// OpenFile calls) are counted from 1 over all files of the wrapper.
#ifndef ZEV_PLATFORM_MEMORY_FAULT_INJECTING_FILE_SYSTEM_H_
#define ZEV_PLATFORM_MEMORY_FAULT_INJECTING_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev::platform {

class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& base) : base_(base) {}

  // The `n`th write (counting from the next one: 1 is the next write) fails
  // with `code` and writes nothing.
  void FailWrite(uint64_t n, DosCode code) {
    failWriteAt_ = writes_ + n;
    failWriteCode_ = code;
  }
  // The `n`th write throws std::bad_alloc, as an allocation that fails in
  // the middle of a command.
  void ThrowOnWrite(uint64_t n) { throwWriteAt_ = writes_ + n; }
  // The `n`th write writes only half its bytes (rounded down) and says so.
  void ShortenWrite(uint64_t n) { shortWriteAt_ = writes_ + n; }
  // While full, every write writes nothing and reports 0 bytes written.
  void SetDiskFull(bool full) { diskFull_ = full; }
  // The `n`th read fails with `code` (or, with code 0, returns half the bytes).
  void FailRead(uint64_t n, DosCode code) {
    failReadAt_ = reads_ + n;
    failReadCode_ = code;
  }
  // The `n`th open or create fails with `code`.
  void FailOpen(uint64_t n, DosCode code) {
    failOpenAt_ = opens_ + n;
    failOpenCode_ = code;
  }
  // Every Close fails with `code` (after closing the file underneath).
  void FailCloses(DosCode code) { closeCode_ = code; }
  // Stops dead after `n` more writes: those pass, every change after them is
  // dropped while reporting success.
  void StopAfterWrites(uint64_t n) { stopAfter_ = writes_ + n; }

  uint64_t Writes() const { return writes_; }    // writes that were let through
  uint64_t Dropped() const { return dropped_; }  // changes dropped after the stop
  uint64_t Reads() const { return reads_; }
  uint64_t Opens() const { return opens_; }  // opens and creates, refused ones too
  bool Stopped() const { return stopAfter_ != 0 && writes_ >= stopAfter_; }

  [[nodiscard]] DosCode CreateFile(const Text& path, std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                 std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode DeleteFile(const Text& path) override;
  [[nodiscard]] DosCode RenameFile(const Text& from, const Text& to) override;
  [[nodiscard]] bool FileExists(const Text& path) override { return base_.FileExists(path); }
  [[nodiscard]] DosCode SyncDirectory(const Text& path) override;

 private:
  friend class FaultyFile;
  // What happens to the write about to be made.
  enum class WriteFate { kPass, kFail, kShort, kNothing, kDrop };
  WriteFate NextWrite(DosCode* code);
  // True when the read about to be made fails (`*code` set; 0: half read).
  bool NextReadFails(DosCode* code);
  bool NextOpenFails(DosCode* code);

  FileSystem& base_;
  uint64_t writes_ = 0;
  uint64_t reads_ = 0;
  uint64_t opens_ = 0;
  uint64_t failWriteAt_ = 0;
  DosCode failWriteCode_ = 0;
  uint64_t shortWriteAt_ = 0;
  uint64_t throwWriteAt_ = 0;
  bool diskFull_ = false;
  uint64_t failReadAt_ = 0;
  DosCode failReadCode_ = 0;
  uint64_t failOpenAt_ = 0;
  DosCode failOpenCode_ = 0;
  DosCode closeCode_ = 0;
  uint64_t stopAfter_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_MEMORY_FAULT_INJECTING_FILE_SYSTEM_H_
