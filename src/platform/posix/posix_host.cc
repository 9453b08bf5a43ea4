// The POSIX backend's directories, process state, mount table, locale and
// streams. The file services are in posix_file.cc.
#include "platform/posix/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <utility>

#include "platform/test_stop_point.h"

extern char** environ;

namespace zev::platform {

// The test waits for the stop with waitpid(WUNTRACED) and sends SIGCONT.
void StopAtTestPoint() { std::raise(SIGSTOP); }

namespace {

// The C library's text for `error`, from strerror_r: strerror may share one
// buffer among the threads.
Text ErrorReason(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);  // glibc's: the text, in buffer or not
}

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISREG(mode)) return EntryType::kFile;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

HostStat FromStat(const struct stat& st) {
  HostStat out;
  out.type = TypeOf(st.st_mode);
  out.uid = st.st_uid;
  out.mode = st.st_mode & 07777;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out.ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return out;
}

// Writes all of `bytes`; 0, or the errno of the write that failed (EIO for
// one that wrote nothing without saying why).
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return 0;
}

// A small file of /proc or /sys, whole; the errno value when it cannot be
// opened or read (never a part of it taken for the whole).
int ReadSmallFile(const Text& path, Text* out) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  char buf[4096];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int error = errno;
      close(fd);
      out->clear();
      return error;
    }
    if (r == 0) break;
    out->append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return 0;
}

// Undoes the octal escapes (\040 for a blank) of a mountinfo field.
Text Unescape(std::string_view field) {
  Text out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

HostStat HostStatOf(const struct stat& st) { return FromStat(st); }

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields = SplitWords(line, " ");
    // id parent major:minor root mount-point options [optional...] - type source super
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
    MountEntry entry;
    std::string_view device = fields[2];
    size_t colon = device.find(':');
    if (colon == std::string_view::npos) continue;
    entry.major =
        static_cast<uint32_t>(std::strtoul(Text(device.substr(0, colon)).c_str(), nullptr, 10));
    entry.minor =
        static_cast<uint32_t>(std::strtoul(Text(device.substr(colon + 1)).c_str(), nullptr, 10));
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.fsType = Text(fields[dash + 1]);
    entry.source = Unescape(fields[dash + 2]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

namespace {

uint32_t LocaleWideUpper(uint32_t codePoint) {
  return static_cast<uint32_t>(std::towupper(static_cast<wint_t>(codePoint)));
}

}  // namespace

bool PosixHost::StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<PosixHost>(); }

PosixHost::PosixHost() {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, a short
  // write the store reports (10075), instead of killing the run silently.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the character type is read (the rest of the locale would be loaded
  // from its files for nothing): the codeset, towupper and toupper.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the program makes its host before any thread.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  locale_.utf8 = codeset != nullptr &&
                 (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  locale_.eightBit = !locale_.utf8 && codeset != nullptr &&
                     std::strcmp(codeset, "ANSI_X3.4-1968") != 0 &&
                     std::strcmp(codeset, "ASCII") != 0 && std::strcmp(codeset, "US-ASCII") != 0;
  locale_.hasCaseMap = true;
  if (locale_.utf8) locale_.wideUpper = LocaleWideUpper;
  for (int ch = 128; ch <= 165; ++ch) {
    locale_.upper[ch - 128] = static_cast<uint8_t>(std::toupper(ch));
  }
}

DosCode PosixHost::Lstat(const Text& path, HostStat* out) {
  struct stat st;
  DirectoryHandles::Place at = handles_.Below(path);
  if (fstatat(at.fd, at.rest, &st, AT_SYMLINK_NOFOLLOW) != 0) return DosCodeOfErrno(errno, path);
  *out = FromStat(st);
  return kDosOk;
}

DosCode PosixHost::Stat(const Text& path, HostStat* out) {
  struct stat st;
  DirectoryHandles::Place at = handles_.Below(path);
  if (fstatat(at.fd, at.rest, &st, 0) != 0) return DosCodeOfErrno(errno, path);
  *out = FromStat(st);
  return kDosOk;
}

namespace {

// Reads the names of the opened directory `fd`, without "." and "..".
[[nodiscard]] DosCode ReadEntries(int fd, const Text& path, std::vector<HostEntry>* out) {
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosCodeOfErrno(errno, path);
    if (n == 0) return kDosOk;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      EntryType type = EntryType::kOther;
      switch (entry->d_type) {
        case DT_DIR:
          type = EntryType::kDirectory;
          break;
        case DT_REG:
          type = EntryType::kFile;
          break;
        case DT_LNK:
          type = EntryType::kSymlink;
          break;
        case DT_UNKNOWN: {
          struct stat st;
          if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) type = TypeOf(st.st_mode);
          break;
        }
        default:
          break;
      }
      out->push_back({Text(name), type});
    }
  }
}

}  // namespace

DosCode PosixHost::ListDirectory(const Text& path, std::vector<HostEntry>* out) {
  return ListDirectoryAndStat(path, out, nullptr);
}

DosCode PosixHost::ListDirectoryAndStat(const Text& path, std::vector<HostEntry>* out,
                                        HostStat* stat) {
  out->clear();
  // The current directory of a walk is listed through the descriptor it was
  // entered by.
  int fd = handles_.ListingOf(path);
  bool own = fd < 0;
  if (own) {
    DirectoryHandles::Place at = handles_.Below(path);
    fd = openat(at.fd, at.rest, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DosCodeOfErrno(errno, path);
  }
  DosCode code = kDosOk;
  struct stat st;
  if (stat != nullptr && fstat(fd, &st) != 0) {
    code = DosCodeOfErrno(errno, path);
  } else {
    if (stat != nullptr) *stat = FromStat(st);
    code = ReadEntries(fd, path, out);
  }
  if (own) close(fd);
  if (code != kDosOk) out->clear();
  return code;
}

namespace {

// A directory opened for a tree listing, by its descriptor.
class PosixTreeDirectory : public HostDirectory {
 public:
  PosixTreeDirectory(Text path, int fd) : HostDirectory(std::move(path)), fd_(fd) {}
  ~PosixTreeDirectory() override { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The DOS code of a failure to open or read a directory of a tree listing:
// a missing one is a missing path.
DosCode TreeCodeOfErrno(int error) {
  return error == ENOENT ? DosCode{kDosPathNotFound} : DosCodeOfErrno(error, Text());
}

// Whether openat2 is there (kernels before 5.6, or a filter, refuse it).
std::atomic<bool> openat2Refused{false};

// Opens `name` in `parent` for reading and, in the same look-up, for
// searching: "name/." is resolved through `name`, which needs the permission
// to search it (what changing into it needs), and RESOLVE_NO_SYMLINKS
// refuses a symbolic link in either place. -1 with errno set on failure.
int OpenSearchable(int parent, const Text& name) {
  if (!openat2Refused.load(std::memory_order_relaxed)) {
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_NO_SYMLINKS;
    Text through = name + "/.";
    long fd = syscall(SYS_openat2, parent, through.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    openat2Refused.store(true, std::memory_order_relaxed);
  }
  // Without openat2: the open that follows no link, and the permission to
  // search asked of the system.
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

DosCode PosixHost::OpenTreeDirectory(HostDirectory* parent, const Text& name,
                                     std::unique_ptr<HostDirectory>* out, bool* enterable) {
  out->reset();
  *enterable = false;
  int fd = -1;
  Text path;
  if (parent == nullptr) {
    path = name;
    fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  } else {
    const Text& above = parent->path();
    path = above == "/" ? "/" + name : above + "/" + name;
    if (TestStopPoint::Get().Watches(path)) TestStopPoint::Get().Reached();
    fd = OpenSearchable(static_cast<PosixTreeDirectory*>(parent)->fd(), name);
  }
  if (fd < 0) {
    int error = errno;
    // Refused: it may still be searched (made current) without being read.
    if (error == EACCES) {
      int base = parent == nullptr ? AT_FDCWD : static_cast<PosixTreeDirectory*>(parent)->fd();
      struct stat st;
      *enterable = fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode) &&
                   faccessat(base, name.c_str(), X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    }
    return TreeCodeOfErrno(error);
  }
  *enterable = true;
  *out = std::make_unique<PosixTreeDirectory>(std::move(path), fd);
  return kDosOk;
}

DosCode PosixHost::ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) {
  out->clear();
  DosCode code =
      ReadEntries(static_cast<PosixTreeDirectory&>(directory).fd(), directory.path(), out);
  if (code != kDosOk) out->clear();
  return code;
}

DosCode PosixHost::MakeDirectory(const Text& path) {
  if (mkdir(path.c_str(), 0777) != 0) return DosCodeOfErrno(errno, path);
  return kDosOk;
}

DosCode PosixHost::MakePrivateDirectory(const Text& path) {
  if (mkdir(path.c_str(), 0700) != 0) return DosCodeOfErrno(errno, path);
  return kDosOk;
}

DosCode PosixHost::RestrictDirectoryToOwner(const Text& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? DosCode{kDosOk} : DosCodeOfErrno(errno, path);
  struct stat st;
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0 &&
      fchmod(fd, st.st_mode & 07700) != 0) {
    error = errno;
  }
  close(fd);
  return DosCodeOfErrno(error, path);
}

DosCode PosixHost::RemoveDirectory(const Text& path) {
  if (rmdir(path.c_str()) != 0) return DosCodeOfErrno(errno, path);
  handles_.Forget(path);
  return kDosOk;
}

DosCode PosixHost::ChangeDirectory(const Text& path) {
  if (TestStopPoint::Get().Watches(path)) TestStopPoint::Get().Reached();
  if (int error = handles_.ChangeTo(path)) return DosCodeOfErrno(error, path);
  return kDosOk;
}

PosixHost::~PosixHost() {
  if (unnamedFd_ >= 0) close(unnamedFd_);
}

DosCode PosixHost::ReadCurrentDirectory(Text* out) {
  out->clear();
  char* cwd = getcwd(nullptr, 0);
  if (cwd != nullptr) {
    *out = cwd;
    std::free(cwd);
    return kDosOk;
  }
  int error = errno;
  DosCode code = error == ENOENT ? DosCode{kDosFileNotFound} : DosCodeOfErrno(error, Text());
  if (code == kDosOk) code = kDosPathNotFound;
  // Held, so that the run can change back to it however it is named.
  if (unnamedFd_ < 0) unnamedFd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // A deleted directory is still told by the path it had.
  Text link(4096, '\0');
  ssize_t n = readlink("/proc/self/cwd", link.data(), link.size());
  constexpr std::string_view kDeleted = " (deleted)";
  if (n > 0 && link[0] == '/') {
    link.resize(static_cast<size_t>(n));
    if (link.size() > kDeleted.size() &&
        link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      link.resize(link.size() - kDeleted.size());
    }
    *out = std::move(link);
  }
  return code;
}

DosCode PosixHost::ReturnToUnnamedDirectory() {
  if (unnamedFd_ < 0) return kDosPathNotFound;
  if (fchdir(unnamedFd_) != 0) return DosCodeOfErrno(errno, Text());
  return kDosOk;
}

Text PosixHost::CurrentDirectory() {
  Text out;
  if (ReadCurrentDirectory(&out) != kDosOk) out.clear();
  return out;
}

DosCode PosixHost::RealPath(const Text& path, Text* out) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return DosCodeOfErrno(errno, path);
  *out = real;
  std::free(real);
  return kDosOk;
}

bool PosixHost::CanEnter(const Text& path) {
  struct stat st;
  DirectoryHandles::Place at = handles_.Below(path);
  return fstatat(at.fd, at.rest, &st, 0) == 0 && S_ISDIR(st.st_mode) &&
         faccessat(at.fd, at.rest, X_OK, AT_EACCESS) == 0;
}

bool PosixHost::CanWrite(const Text& path) {
  DirectoryHandles::Place at = handles_.Below(path);
  return faccessat(at.fd, at.rest, W_OK, AT_EACCESS) == 0;
}

uint32_t PosixHost::UserId() { return geteuid(); }

DosCode PosixHost::ReadMounts(std::vector<MountEntry>* out) {
  out->clear();
  Text text;
  if (int error = ReadSmallFile("/proc/self/mountinfo", &text)) {
    return DosCodeOfErrno(error, Text("/proc/self/mountinfo"));
  }
  *out = ParseMountInfo(text);
  // Every system has its root mounted: a table without mounts was not read.
  if (out->empty()) return kDosFileNotFound;
  return kDosOk;
}

DosCode PosixHost::ReadRemovable(uint32_t major, uint32_t minor, bool* out) {
  *out = false;
  Text base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  Text flag;
  int error = ReadSmallFile(base + "/removable", &flag);
  // A partition has no flag of its own; its disk is the parent directory.
  if (error == ENOENT) error = ReadSmallFile(base + "/../removable", &flag);
  if (error == ENOENT) {
    // No such block device (a file system without one, such as an overlay
    // or btrfs subvolume) is removable; a system without the list of block
    // devices cannot tell.
    struct stat st;
    if (stat("/sys/dev/block", &st) != 0) return DosCodeOfErrno(errno, Text("/sys/dev/block"));
    return kDosOk;
  }
  if (error != 0) return DosCodeOfErrno(error, base);
  *out = !flag.empty() && flag[0] == '1';
  return kDosOk;
}

DosCode PosixHost::SetFileAttributes(const Text& path, uint8_t attributes) {
  // The mode is changed through a descriptor of the entry itself, never
  // through a symbolic link planted under its name.
  int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return DosCodeOfErrno(errno, path);
  struct stat st;
  DosCode code = kDosOk;
  if (fstat(fd, &st) != 0) {
    code = DosCodeOfErrno(errno, path);
  } else if (S_ISLNK(st.st_mode)) {
    code = kDosAccessDenied;
  } else {
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & 0x01) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    // fchmod does not take an O_PATH descriptor; its /proc name reaches the
    // same inode without a lookup of `path`.
    Text self = "/proc/self/fd/" + std::to_string(fd);
    if (chmod(self.c_str(), mode) != 0) code = DosCodeOfErrno(errno, path);
  }
  close(fd);
  return code;
}

namespace {

// Up to `maxBytes` of the regular file `name` in the directory `at` (or
// from the current directory: AT_FDCWD), never through a symbolic link in
// the last place (a description planted as a link to another user's file
// would copy its bytes), and never blocking: a FIFO or device is looked at
// before the open, so that none is opened at all, and the open does not
// wait. `path` names it in errors.
DosCode ReadHeadAt(int at, const char* name, const Text& path, size_t maxBytes, Text* out) {
  out->clear();
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DosCodeOfErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return errno == ELOOP ? DosCode{kDosAccessDenied} : DosCodeOfErrno(errno, path);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  Text bytes(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    ssize_t r = read(fd, bytes.data() + got, maxBytes - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int error = errno;
      close(fd);
      return DosCodeOfErrno(error, path);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  bytes.resize(got);
  *out = std::move(bytes);
  return kDosOk;
}

}  // namespace

DosCode PosixHost::ReadFileHead(const Text& path, size_t maxBytes, Text* out) {
  // From the deepest directory the host holds open above it: the current
  // directory of a walk, which its listing was read through, so a file of
  // a directory swapped for a link since is never read.
  DirectoryHandles::Place at = handles_.Below(path);
  return ReadHeadAt(at.fd, at.rest, path, maxBytes, out);
}

void PosixHost::ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // Each thread's arena keeps what was freed in it; without this the
  // process would hold the peak of every thread that read a large
  // directory, not the peak of one.
  (void)malloc_trim(0);
#endif
}

uint64_t PosixHost::TreeDirectorySize(HostDirectory& directory) {
  struct stat st;
  if (fstat(static_cast<PosixTreeDirectory&>(directory).fd(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

DosCode PosixHost::ReadTreeFileHead(HostDirectory& directory, const Text& name, size_t maxBytes,
                                    Text* out) {
  const Text& above = directory.path();
  Text path = above == "/" ? "/" + name : above + "/" + name;
  return ReadHeadAt(static_cast<PosixTreeDirectory&>(directory).fd(), name.c_str(), path, maxBytes,
                    out);
}

namespace {

class PosixHandOffFile : public HandOffFile {
 public:
  explicit PosixHandOffFile(int fd) : fd_(fd) {}
  ~PosixHandOffFile() override {
    if (fd_ >= 0) close(fd_);
  }
  PosixHandOffFile(const PosixHandOffFile&) = delete;
  PosixHandOffFile& operator=(const PosixHandOffFile&) = delete;

  HandOffOutcome Write(std::string_view bytes) override {
    if (fd_ < 0) return HandOffOutcome::kWriteFailed;
    // What was checked when the file was opened is checked again on it: it
    // may have been written to since.
    struct stat st;
    HandOffOutcome outcome = HandOffOutcome::kWritten;
    if (fstat(fd_, &st) != 0) {
      outcome = HandOffOutcome::kWriteFailed;
    } else if (!S_ISREG(st.st_mode)) {
      outcome = HandOffOutcome::kNotRegular;
    } else if (st.st_size != 0) {
      outcome = HandOffOutcome::kNotEmpty;
    }
    while (outcome == HandOffOutcome::kWritten && !bytes.empty()) {
      ssize_t w = write(fd_, bytes.data(), bytes.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        outcome = HandOffOutcome::kWriteFailed;
        failure_ = ErrorReason(w < 0 ? errno : EIO);
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(w));
    }
    if (close(fd_) != 0 && outcome == HandOffOutcome::kWritten) {
      outcome = HandOffOutcome::kWriteFailed;
      failure_ = ErrorReason(errno);
    }
    fd_ = -1;
    return outcome;
  }
  Text WriteFailure() const override { return failure_; }

 private:
  int fd_;
  Text failure_;
};

}  // namespace

HandOffOutcome PosixHost::OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) {
  out->reset();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return HandOffOutcome::kMissing;
  if (S_ISLNK(st.st_mode)) return HandOffOutcome::kSymlink;
  // A device or FIFO is never opened.
  if (!S_ISREG(st.st_mode)) return HandOffOutcome::kNotRegular;
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return HandOffOutcome::kSymlink;
    if (errno == ENOENT) return HandOffOutcome::kMissing;
    if (errno == ENXIO || errno == EISDIR) return HandOffOutcome::kNotRegular;
    return HandOffOutcome::kWriteFailed;
  }
  // The checks that count are made on the opened file.
  HandOffOutcome outcome = HandOffOutcome::kWritten;
  if (fstat(fd, &st) != 0) {
    outcome = HandOffOutcome::kWriteFailed;
  } else if (!S_ISREG(st.st_mode)) {
    outcome = HandOffOutcome::kNotRegular;
  } else if (st.st_uid != geteuid()) {
    outcome = HandOffOutcome::kNotOwned;
  } else if (st.st_size != 0) {
    outcome = HandOffOutcome::kNotEmpty;
  }
  if (outcome != HandOffOutcome::kWritten) {
    close(fd);
    return outcome;
  }
  *out = std::make_unique<PosixHandOffFile>(fd);
  return HandOffOutcome::kWritten;
}

StreamWrite PosixHost::WriteStdout(std::string_view bytes) {
  // A closed pipe is an EPIPE here only when SIGPIPE is ignored (as a parent
  // may leave it); otherwise the signal ends the run, never with 0.
  const int error = WriteAll(STDOUT_FILENO, bytes);
  if (error == 0) return StreamWrite{};
  return StreamWrite{false, ErrorReason(error)};
}

void PosixHost::WriteStderr(std::string_view bytes) { (void)WriteAll(STDERR_FILENO, bytes); }

void PosixHost::BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&set, s);
  // Only fails for an invalid `how`.
  (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

DosCode PosixHost::ReadExecutablePath(Text* out) {
  out->clear();
  Text path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return DosCodeOfErrno(errno, Text("/proc/self/exe"));
  if (n == 0 || static_cast<size_t>(n) == path.size() || path[0] != '/') return kDosPathNotFound;
  path.resize(static_cast<size_t>(n));
  *out = std::move(path);
  return kDosOk;
}

std::vector<Text> PosixHost::Environment() {
  std::vector<Text> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace zev::platform
