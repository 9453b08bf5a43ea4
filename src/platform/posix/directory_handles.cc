#include "platform/posix/directory_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zev::platform {

namespace {

// A path the chain can hold: absolute, with no empty component and no
// trailing separator, so that the paths below it are it, '/' and a name.
bool IsHoldable(const Text& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  return path.back() != '/' && path.find("//") == Text::npos;
}

// Opens the directory `rest` names from `base` without following a link in
// the last place: for reading when it may be, so that its own listing needs
// no second open; else O_PATH, which needs no permission on the directory
// (`*readable` false). -1 with errno set when neither opens.
int OpenDirectory(int base, const char* rest, bool* readable) {
  *readable = true;
  int fd = openat(base, rest, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES) {
    *readable = false;
    fd = openat(base, rest, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

}  // namespace

DirectoryHandles::~DirectoryHandles() { CloseFrom(0); }

int DirectoryHandles::Deepest(const Text& path, bool allowExact, size_t* restAt) const {
  for (size_t i = chain_.size(); i-- > 0;) {
    const Text& held = chain_[i].path;
    if (allowExact && path == held) {
      *restAt = path.size();
      return static_cast<int>(i);
    }
    // The rest must be a relative path: one that began with '/' would be
    // looked up from the root instead of from the descriptor.
    size_t at = held == "/" ? 1 : held.size() + 1;
    if (path.size() > at && path[at] != '/' && path.compare(0, held.size(), held) == 0 &&
        path[at - 1] == '/') {
      *restAt = at;
      return static_cast<int>(i);
    }
  }
  return -1;
}

DirectoryHandles::Place DirectoryHandles::Below(const Text& path) const {
  size_t restAt = 0;
  int i = Deepest(path, false, &restAt);
  if (i < 0) return {AT_FDCWD, path.c_str()};
  return {chain_[static_cast<size_t>(i)].fd, path.c_str() + restAt};
}

int DirectoryHandles::ChangeTo(const Text& path) {
  size_t restAt = 0;
  int i = Deepest(path, true, &restAt);
  if (i >= 0 && restAt == path.size()) {
    // Back to a directory already held (the walk coming up a level).
    if (fchdir(chain_[static_cast<size_t>(i)].fd) != 0) return errno;
    CloseFrom(static_cast<size_t>(i) + 1);
    return 0;
  }
  // A form the chain does not hold is opened whole and let go once changed to.
  const bool holdable = IsHoldable(path);
  if (!holdable) i = -1;
  // fchdir checks the search permission as chdir would. A symbolic link in
  // the last place is not followed: the DOS view never names one as a
  // directory, so a directory swapped for a link after it was listed (a walk
  // in a tree another user can change) is not entered.
  int base = i >= 0 ? chain_[static_cast<size_t>(i)].fd : AT_FDCWD;
  const char* rest = i >= 0 ? path.c_str() + restAt : path.c_str();
  bool readable = true;
  int fd = OpenDirectory(base, rest, &readable);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !chain_.empty()) {
    // No descriptor left: the held ones are let go and the whole path is
    // opened in the same way. Never changed to by a chdir of the path, which
    // would follow a link in the last place.
    CloseFrom(0);
    fd = OpenDirectory(AT_FDCWD, path.c_str(), &readable);
    i = -1;
  }
  if (fd < 0) return errno;
  int error = fchdir(fd) == 0 ? 0 : errno;
  if (error != 0 || !holdable) {
    close(fd);
    return error;
  }
  CloseFrom(static_cast<size_t>(i) + 1);
  if (chain_.size() >= kMaxHeld) {
    close(chain_.front().fd);
    chain_.erase(chain_.begin());
  }
  chain_.push_back({path, fd, readable, false});
  return 0;
}

int DirectoryHandles::ListingOf(const Text& path) {
  size_t restAt = 0;
  int i = Deepest(path, true, &restAt);
  if (i < 0 || restAt != path.size()) return -1;
  Held& held = chain_[static_cast<size_t>(i)];
  if (!held.readable) return -1;
  if (held.read && lseek(held.fd, 0, SEEK_SET) != 0) return -1;
  held.read = true;
  return held.fd;
}

void DirectoryHandles::Forget(const Text& path) {
  for (size_t i = 0; i < chain_.size(); ++i) {
    const Text& held = chain_[i].path;
    bool atOrBelow = path == "/" || held == path ||
                     (held.size() > path.size() && held.compare(0, path.size(), path) == 0 &&
                      held[path.size()] == '/');
    if (atOrBelow) {
      CloseFrom(i);
      return;
    }
  }
}

void DirectoryHandles::CloseFrom(size_t index) {
  while (chain_.size() > index) {
    close(chain_.back().fd);
    chain_.pop_back();
  }
}

}  // namespace zev::platform
