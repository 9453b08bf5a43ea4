// The database's lock file: one small file in the database directory whose
// first three bytes carry the locks that keep runs of the program apart.
// The locks belong to the open lock file itself (on the host, open-file-
// description locks): they are never inherited by a child process and are
// released only by their own Unlock or by closing this object, never by the
// close of another descriptor of the same file.
#ifndef ZEV_PLATFORM_LOCK_FILE_H_
#define ZEV_PLATFORM_LOCK_FILE_H_

#include <cstdint>

#include "platform/file_system.h"

namespace zev::platform {

// The bytes of the lock file that carry a lock each.
enum class LockByte : uint8_t {
  kWriter = 0,     // held exclusively by the one run that may change the database
  kAccess = 1,     // shared by readers; exclusive while files change in place
  kTurnstile = 2,  // taken by a writer before kAccess, so readers cannot starve it
};

enum class LockKind : uint8_t { kShared, kExclusive };

class LockFile {
 public:
  virtual ~LockFile() = default;
  // Takes (or converts to) the lock of `kind` on `byte`, waiting for it up to
  // `waitMs` milliseconds (0: tried once). 32 when another holder kept it for
  // that long; 5 when the file is open for reading only and `kind` is
  // exclusive.
  [[nodiscard]] virtual DosCode Lock(LockByte byte, LockKind kind, uint32_t waitMs) = 0;
  // Releases the lock on `byte` (nothing when none is held).
  virtual void Unlock(LockByte byte) = 0;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_LOCK_FILE_H_
