// Open descriptors of the directories the POSIX host changed into, a chain
// from the shallowest to the current one, each under the host path it was
// opened by, so that a walk one level down or up looks up one name instead
// of a whole path. Owned by the host; every descriptor is closed with it.
#ifndef ZEV_PLATFORM_POSIX_DIRECTORY_HANDLES_H_
#define ZEV_PLATFORM_POSIX_DIRECTORY_HANDLES_H_

#include <cstddef>
#include <vector>

#include "core/text.h"

namespace zev::platform {

// A lookup from a held descriptor gives what the lookup of the whole path
// gives as long as the held paths still name the directories they named when
// opened: the tree is not renamed under the run (the host forgets what it
// renames or removes itself), the assumption of every descriptor walker.
class DirectoryHandles {
 public:
  // Where to look a path up: `fd` (AT_FDCWD for a path no held directory
  // leads to) and the path from there; `rest` points into the path itself.
  struct Place {
    int fd;
    const char* rest;
  };

  DirectoryHandles() = default;
  ~DirectoryHandles();
  DirectoryHandles(const DirectoryHandles&) = delete;
  DirectoryHandles& operator=(const DirectoryHandles&) = delete;

  // The deepest held directory that `path` lies strictly below, and the rest
  // of the path after it. Only the names after that directory are looked up
  // from it, so permissions and a final symbolic link count as in a lookup
  // of the whole path (a directory named by the path itself would be
  // searched for ".", which needs the permission to enter it).
  Place Below(const Text& path) const;

  // The descriptor of the held directory `path` names, open for reading and
  // placed at the start of its entries, or -1 when none is held so. It stays
  // held: the caller reads it and does not close it.
  int ListingOf(const Text& path);

  // Changes the process's current directory to `path`. 0 on success, else
  // the errno value, with the current directory and the chain as they were.
  int ChangeTo(const Text& path);

  // Drops the held directories `path` names or lies above (after it was
  // removed or renamed).
  void Forget(const Text& path);

 private:
  struct Held {
    Text path;
    int fd;
    bool readable;  // opened for reading (else O_PATH: no read permission)
    bool read;      // entries read through it, so a listing must rewind it
  };
  // The chain holds at most this many; a deeper walk lets go of the top of
  // the tree first.
  static constexpr size_t kMaxHeld = 48;

  // The index of the deepest held directory that `path` is (`exact`) or lies
  // strictly below, and where the rest of `path` starts; -1 when none.
  int Deepest(const Text& path, bool allowExact, size_t* restAt) const;
  void CloseFrom(size_t index);

  std::vector<Held> chain_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_POSIX_DIRECTORY_HANDLES_H_
