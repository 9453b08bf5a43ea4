// The POSIX backend's file services: positioned reads and writes on
// close-on-exec descriptors, files created only where no name is (never
// through a symbolic link), and the database's lock file with its
// open-file-description locks. Large writes are pushed towards the disk as
// they go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/posix/posix_host.h"
#include "platform/test_stop_point.h"

namespace zev::platform {

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd, const Text& path)
      : fd_(fd), watched_(TestStopPoint::Get().Watches(path)) {}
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
    if (watched_) TestStopPoint::Get().Reached();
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

  [[nodiscard]] DosCode Identify(FileIdentity* out) override {
    *out = FileIdentity();
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return DosCodeOfErrno(errno, Text());
    out->dev = static_cast<uint64_t>(st.st_dev);
    out->ino = static_cast<uint64_t>(st.st_ino);
    out->size = static_cast<uint64_t>(st.st_size);
    out->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out->ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return kDosOk;
  }

  [[nodiscard]] DosCode Ownership(uint32_t* uid, uint32_t* mode) override {
    *uid = 0;
    *mode = 0;
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return DosCodeOfErrno(errno, Text());
    *uid = st.st_uid;
    *mode = st.st_mode & 07777;
    return kDosOk;
  }

  [[nodiscard]] DosCode DenyOthersWrite() override {
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return DosCodeOfErrno(errno, Text());
    if ((st.st_mode & 022) == 0) return kDosOk;
    if (fchmod(fd_, st.st_mode & 07755) != 0) return DosCodeOfErrno(errno, Text());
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
    if (close(fd) != 0 && errno != EINTR) return DosCodeOfErrno(errno, Text());
    return kDosOk;
  }

 private:
  // How much is written between two requests to start the write-back.
  static constexpr uint64_t kWritebackBytes = uint64_t{4} << 20;

  int fd_;
  const bool watched_;
  uint64_t unflushed_ = 0;
};

// An open-file-description lock on one byte of the lock file. Waiting is a
// retry of the non-blocking request with growing pauses until the deadline,
// so that no signal or thread is needed to give up in time.
class PosixLockFile : public LockFile {
 public:
  PosixLockFile(int fd, bool writable, const Text& path)
      : fd_(fd), writable_(writable), watched_(TestStopPoint::Get().Watches(path)) {}
  ~PosixLockFile() override { close(fd_); }

  DosCode Lock(LockByte byte, LockKind kind, uint32_t waitMs) override {
    if (kind == LockKind::kExclusive && !writable_) return kDosAccessDenied;
    struct flock request = Request(byte, kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::microseconds(500);
    bool refused = false;
    for (;;) {
      if (fcntl(fd_, F_OFD_SETLK, &request) == 0) return kDosOk;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return DosCodeOfErrno(errno, Text());
      if (watched_ && !refused) TestStopPoint::Get().Reached();
      refused = true;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return kDosSharingViolation;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
  }

  void Unlock(LockByte byte) override {
    struct flock request = Request(byte, F_UNLCK);
    fcntl(fd_, F_OFD_SETLK, &request);
  }

 private:
  static struct flock Request(LockByte byte, short type) {
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(byte);
    request.l_len = 1;
    request.l_pid = 0;  // required of open-file-description locks
    return request;
  }

  int fd_;
  bool writable_;
  bool watched_;  // by the test stop point
};

// Opens a regular file without following a symbolic link in the last place
// and without blocking on a FIFO: the descriptor, or -1 with errno as open
// sets it, EINVAL for anything that is not a regular file.
int OpenRegular(const Text& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Opens the entry `name` of the directory `dir` as a regular file, as
// OpenRegular does.
int OpenRegularAt(int dir, const Text& name, int flags) {
  int fd = openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The DOS code of a failure on an entry of a held directory: the directory
// is there, so a missing entry is a missing file.
DosCode EntryCode(int error) {
  return error == ENOENT ? DosCode{kDosFileNotFound} : DosCodeOfErrno(error, Text());
}

// A directory held by its descriptor: every name is an entry of it, looked at
// with fstatat(AT_SYMLINK_NOFOLLOW) and opened with openat(O_NOFOLLOW).
class PosixFilesDirectory : public FilesDirectory {
 public:
  explicit PosixFilesDirectory(int fd) : fd_(fd) {}
  ~PosixFilesDirectory() override { close(fd_); }

  DosCode Lstat(const Text& name, HostStat* out) override {
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryCode(errno);
    *out = HostStatOf(st);
    return kDosOk;
  }

  DosCode CreateFile(const Text& name, std::unique_ptr<File>* out) override {
    // As PosixHost::CreateFile: the old name goes, the file is made only
    // where no name is.
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
      if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return EntryCode(errno);
    }
    // The user's own, as PosixHost::CreateFile makes them.
    int fd =
        openat(fd_, name.c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return EntryCode(errno);
    *out = std::make_unique<PosixFile>(fd, "/" + name);
    return kDosOk;
  }

  DosCode OpenFile(const Text& name, OpenMode mode, bool /*exclusive*/,
                   std::unique_ptr<File>* out) override {
    int fd = OpenRegularAt(fd_, name, mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY);
    if (fd < 0) return errno == EINVAL ? DosCode{kDosAccessDenied} : EntryCode(errno);
    *out = std::make_unique<PosixFile>(fd, "/" + name);
    return kDosOk;
  }

  DosCode DeleteFile(const Text& name) override {
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryCode(errno);
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    if (unlinkat(fd_, name.c_str(), 0) != 0) return EntryCode(errno);
    return kDosOk;
  }

  DosCode RenameFile(const Text& from, const Text& to) override {
    struct stat st;
    if (fstatat(fd_, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryCode(errno);
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return EntryCode(errno);
    return kDosOk;
  }

  DosCode SyncDirectory() override {
    int error = fsync(fd_) == 0 ? 0 : errno;
    if (error == EINVAL || error == EROFS || error == EBADF) error = 0;
    return EntryCode(error);
  }

  DosCode OpenLockFile(const Text& name, std::unique_ptr<LockFile>* out) override {
    for (int attempt = 0; attempt < 8; ++attempt) {
      bool writable = true;
      int fd = OpenRegularAt(fd_, name, O_RDWR);
      if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = OpenRegularAt(fd_, name, O_RDONLY);
      }
      if (fd < 0 && errno == ENOENT) {
        fd = openat(fd_, name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST) continue;
      }
      if (fd < 0) return errno == EINVAL ? DosCode{kDosAccessDenied} : EntryCode(errno);
      *out = std::make_unique<PosixLockFile>(fd, writable, "/" + name);
      return kDosOk;
    }
    return kDosAccessDenied;
  }

 private:
  int fd_;
};

}  // namespace

DosCode PosixHost::OpenFilesDirectory(const Text& path, std::unique_ptr<FilesDirectory>* out) {
  out->reset();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  // A directory that may be searched but not listed is held all the same
  // (its names are still reached); only its sync is then left to the system.
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  *out = std::make_unique<PosixFilesDirectory>(fd);
  return kDosOk;
}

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
  // The old name goes first and the new file is made only where no name is,
  // so a symbolic link (or anything else) planted under the name is never
  // opened, followed or emptied: a name planted in between fails the
  // creation instead.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return DosCodeOfErrno(errno, path);
  }
  // The user's own: the database lists the user's directories and what
  // their descriptions say.
  int fd = open(path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  *out = std::make_unique<PosixFile>(fd, path);
  return kDosOk;
}

DosCode PosixHost::OpenFile(const Text& path, OpenMode mode, bool /*exclusive*/,
                            std::unique_ptr<File>* out) {
  // Runs are kept apart by the database's lock file, not by holds on the
  // files themselves (see OpenLockFile).
  int fd = OpenRegular(path, mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY);
  if (fd < 0) return errno == EINVAL ? DosCode{kDosAccessDenied} : DosCodeOfErrno(errno, path);
  *out = std::make_unique<PosixFile>(fd, path);
  return kDosOk;
}

DosCode PosixHost::DeleteFile(const Text& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return DosCodeOfErrno(errno, path);
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (unlink(path.c_str()) != 0) return DosCodeOfErrno(errno, path);
  return kDosOk;
}

DosCode PosixHost::RenameFile(const Text& from, const Text& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return DosCodeOfErrno(errno, from);
  if (rename(from.c_str(), to.c_str()) != 0) return DosCodeOfErrno(errno, to);
  // A directory held under its old name, or one the new name replaced.
  handles_.Forget(from);
  handles_.Forget(to);
  return kDosOk;
}

DosCode PosixHost::SyncDirectory(const Text& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // A file system that cannot sync a directory (EINVAL) keeps its names
  // without being asked.
  if (error == EINVAL || error == EROFS) error = 0;
  return DosCodeOfErrno(error, path);
}

DosCode PosixHost::OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool writable = true;
    int fd = OpenRegular(path, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      writable = false;
      fd = OpenRegular(path, O_RDONLY);
    }
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      // Made by another run in between: opened as it stands.
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return errno == EINVAL ? DosCode{kDosAccessDenied} : DosCodeOfErrno(errno, path);
    *out = std::make_unique<PosixLockFile>(fd, writable, path);
    return kDosOk;
  }
  return kDosAccessDenied;
}

bool PosixHost::FileExists(const Text& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zev::platform
