// The POSIX backend's file services: positioned reads and writes on
// close-on-exec descriptors, exclusive holds through flock, and the DOS rule
// that a file another holder has locked is neither deleted, renamed nor
// created over. Large writes are pushed towards the disk as they go.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_host.h"

namespace zev::platform {

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // A file still open when dropped is closed; nothing is left to report to.
  ~PosixFile() override { (void)Close(); }

  [[nodiscard]] DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return kDosInvalidHandle;
    auto* bytes = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = pread(fd_, bytes + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return DosCodeOfErrno(errno, Text());
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return kDosOk;
  }

  [[nodiscard]] DosCode WriteAt(uint64_t offset, const void* buf, size_t n,
                                size_t* written) override {
    *written = 0;
    if (fd_ < 0) return kDosInvalidHandle;
    const auto* bytes = static_cast<const char*>(buf);
    while (*written < n) {
      ssize_t w =
          pwrite(fd_, bytes + *written, n - *written, static_cast<off_t>(offset + *written));
      if (w < 0 && errno == EINTR) continue;
      // A full disk is a short write; the caller reports it.
      if (w < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
      if (w < 0) return DosCodeOfErrno(errno, Text());
      if (w == 0) break;
      *written += static_cast<size_t>(w);
    }
    unflushed_ += *written;
    if (unflushed_ >= kWritebackBytes) {
      // The system is asked to start writing what is dirty now, without
      // waiting for it, so that a later Sync (the store's at each close)
      // waits for little more than the last few megabytes.
      unflushed_ = 0;
      sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return kDosOk;
  }

  [[nodiscard]] DosCode Size(uint64_t* size) override {
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return DosCodeOfErrno(errno, Text());
    *size = static_cast<uint64_t>(st.st_size);
    return kDosOk;
  }

  [[nodiscard]] DosCode Truncate(uint64_t size) override {
    if (fd_ < 0) return kDosInvalidHandle;
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DosCodeOfErrno(errno, Text());
    return kDosOk;
  }

  [[nodiscard]] DosCode Sync() override {
    if (fd_ < 0) return kDosInvalidHandle;
    if (fsync(fd_) != 0 && errno != EINVAL) return DosCodeOfErrno(errno, Text());
    return kDosOk;
  }

  [[nodiscard]] DosCode Close() override {
    if (fd_ < 0) return kDosInvalidHandle;
    int fd = fd_;
    fd_ = -1;
    // Closing the descriptor releases its flock.
    if (close(fd) != 0 && errno != EINTR) return DosCodeOfErrno(errno, Text());
    return kDosOk;
  }

 private:
  // How much is written between two requests to start the write-back.
  static constexpr uint64_t kWritebackBytes = uint64_t{4} << 20;

  int fd_;
  uint64_t unflushed_ = 0;
};

// Whether another descriptor holds an exclusive flock on the regular file at
// `path`. A file that cannot be opened to test is not held.
bool HeldByOther(const Text& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool held = false;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      held = errno == EWOULDBLOCK;
    } else {
      flock(fd, LOCK_UN);
    }
  }
  close(fd);
  return held;
}

// Takes the exclusive hold on `fd`, or closes it and reports why not.
[[nodiscard]] DosCode Hold(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kDosOk;
  int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return kDosSharingViolation;
  return DosCodeOfErrno(error, Text());
}

}  // namespace

[[nodiscard]] DosCode DosCodeOfErrno(int error, const Text& path) {
  switch (error) {
    case 0:
      return kDosOk;
    case ENOENT: {
      size_t slash = path.rfind('/');
      if (slash == Text::npos) return kDosFileNotFound;
      Text parent = slash == 0 ? Text("/") : path.substr(0, slash);
      struct stat st;
      return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kDosFileNotFound
                                                                   : kDosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosInsufficientMemory;
    case EXDEV:
      return kDosNotSameDevice;
    case EWOULDBLOCK:
      return kDosSharingViolation;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case ESTALE:
    case EHOSTDOWN:
    case ENOTCONN:
      return kDosDriveNotReady;
    default:  // EACCES, EPERM, EEXIST, ENOTEMPTY, EBUSY, EROFS, EISDIR, ...
      return kDosAccessDenied;
  }
}

DosCode PosixHost::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  // Not O_TRUNC: the file is emptied only once the hold is taken, so a file
  // another holder has locked keeps its contents.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  if (DosCode code = Hold(fd)) return code;
  if (ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    return DosCodeOfErrno(error, path);
  }
  *out = std::make_unique<PosixFile>(fd);
  return kDosOk;
}

DosCode PosixHost::OpenFile(const Text& path, OpenMode mode, bool exclusive,
                            std::unique_ptr<File>* out) {
  int flags =
      (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), flags);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  if (exclusive) {
    if (DosCode code = Hold(fd)) return code;
  }
  *out = std::make_unique<PosixFile>(fd);
  return kDosOk;
}

DosCode PosixHost::DeleteFile(const Text& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return DosCodeOfErrno(errno, path);
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (HeldByOther(path)) return kDosSharingViolation;
  if (unlink(path.c_str()) != 0) return DosCodeOfErrno(errno, path);
  return kDosOk;
}

DosCode PosixHost::RenameFile(const Text& from, const Text& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return DosCodeOfErrno(errno, from);
  if (HeldByOther(from) || HeldByOther(to)) return kDosSharingViolation;
  if (rename(from.c_str(), to.c_str()) != 0) return DosCodeOfErrno(errno, to);
  // A directory held under its old name, or one the new name replaced.
  handles_.Forget(from);
  handles_.Forget(to);
  return kDosOk;
}

bool PosixHost::FileExists(const Text& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zev::platform
