// The file services the store uses, so that tests can run the store on an
// in-memory file system and inject faults (failed or short writes, a full
// disk, failed reads, a crash after the Nth write) without touching the host.
// Paths are the implementation's own: DOS paths for the DOS services, host
// paths for a host backend. Every call reports a DOS result code.
#ifndef ZEV_PLATFORM_FILE_SYSTEM_H_
#define ZEV_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/text.h"

namespace zev::platform {

// DOS result codes; 0 is success.
using DosCode = uint16_t;
enum : DosCode {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosInvalidAccess = 12,
  kDosInvalidDrive = 15,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosDriveNotReady = 21,
  kDosSharingViolation = 32,
};

// What tells one state of a file from another: the file itself (device and
// inode) and its size, modification and change times, as the system reports
// them for the open file. A file that was written, truncated, replaced or
// renamed since an identity was taken has another one.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One open file. Reads and writes are positioned; a short count is not an
// error code (the caller decides: the store reports 10070 and 10075).
class File {
 public:
  virtual ~File() = default;
  // Reads up to `n` bytes at `offset` into `buf`; `*got` < `n` at end of file.
  [[nodiscard]] virtual DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes `n` bytes at `offset`; `*written` < `n` when the disk is full.
  [[nodiscard]] virtual DosCode WriteAt(uint64_t offset, const void* buf, size_t n,
                                        size_t* written) = 0;
  [[nodiscard]] virtual DosCode Size(uint64_t* size) = 0;
  [[nodiscard]] virtual DosCode Truncate(uint64_t size) = 0;
  // Makes what was written durable (fsync on the host).
  [[nodiscard]] virtual DosCode Sync() = 0;
  // Closes the file and releases its lock; later calls fail with 6.
  [[nodiscard]] virtual DosCode Close() = 0;
  // The identity of the open file. A file that cannot tell (a test double)
  // answers 12, so nothing derived from it is ever taken as current.
  [[nodiscard]] virtual DosCode Identify(FileIdentity* out) {
    *out = FileIdentity();
    return kDosInvalidAccess;
  }
  // The owner and permission bits (07777) of the open file. A file that
  // cannot tell answers 12, and nothing that depends on who may have written
  // it is trusted.
  [[nodiscard]] virtual DosCode Ownership(uint32_t* uid, uint32_t* mode) {
    *uid = 0;
    *mode = 0;
    return kDosInvalidAccess;
  }
  // Takes the write permission from group and others, through the open file.
  [[nodiscard]] virtual DosCode DenyOthersWrite() { return kDosOk; }
};

enum class OpenMode { kReadOnly, kReadWrite };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the file, or empties an existing one, open for reading and
  // writing, held exclusively (another holder gets 32) and not inherited by
  // child processes.
  [[nodiscard]] virtual DosCode CreateFile(const Text& path, std::unique_ptr<File>* out) = 0;
  // Opens an existing file; `exclusive` holds it as CreateFile does.
  [[nodiscard]] virtual DosCode OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                         std::unique_ptr<File>* out) = 0;
  // A file held by another process cannot be deleted or renamed over (32).
  [[nodiscard]] virtual DosCode DeleteFile(const Text& path) = 0;
  [[nodiscard]] virtual DosCode RenameFile(const Text& from, const Text& to) = 0;
  // True for an existing regular file, not through a symbolic link in the
  // last place.
  [[nodiscard]] virtual bool FileExists(const Text& path) = 0;
  // Makes the names in the directory `path` durable: files created, renamed
  // or deleted in it keep their names after a crash (the host syncs the
  // directory itself; a file's Sync makes only its bytes durable).
  [[nodiscard]] virtual DosCode SyncDirectory(const Text& path) = 0;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_FILE_SYSTEM_H_
