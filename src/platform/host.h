// The operating system as the program sees it: host paths, the process's
// current directory, the mount table, the locale, the standard streams and the
// environment. Two implementations: the POSIX backend and the in-memory host
// that tests use to set up drives, attributes, drive facts and failures
// without touching the machine. Every fallible call reports a DOS result code.
#ifndef ZEV_PLATFORM_HOST_H_
#define ZEV_PLATFORM_HOST_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/file_system.h"
#include "platform/lock_file.h"

namespace zev::platform {

enum class EntryType : uint8_t { kDirectory, kFile, kSymlink, kOther };

// What lstat or stat tells of one path.
struct HostStat {
  EntryType type = EntryType::kOther;
  uint32_t uid = 0;
  uint32_t mode = 0;  // permission bits (07777)
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;  // last change of the entry (its listing, for a directory)
  int64_t ctimeNs = 0;
};

// One name of a directory listing; `type` is the entry's own (a symbolic link
// is kSymlink, whatever it points to).
struct HostEntry {
  Text name;
  EntryType type = EntryType::kOther;
};

// One line of /proc/self/mountinfo, with the octal escapes of its paths undone.
struct MountEntry {
  Text mountPoint;
  Text fsType;
  uint32_t major = 0;
  uint32_t minor = 0;
  Text source;
};

// The locale the program runs in (after setlocale(LC_CTYPE, "")).
struct LocaleFacts {
  bool utf8 = false;  // the codeset is UTF-8
  // A single-byte codeset other than ASCII (ISO 8859 and the like), whose
  // bytes 160 to 255 are characters.
  bool eightBit = false;
  bool hasCaseMap = false;          // `upper` holds the C library's toupper images
  std::array<uint8_t, 38> upper{};  // toupper of 128 to 165
  // In a UTF-8 locale: the C library's towupper, for UpperText's multi-byte
  // letters; else null.
  WideUpperFunction wideUpper = nullptr;
};

// Why a hand-off file was not written (see OpenHandOffFile).
enum class HandOffOutcome : uint8_t {
  kWritten,
  kMissing,
  kSymlink,
  kNotRegular,
  kNotOwned,
  kNotEmpty,
  kWriteFailed,
};

// The outcome of a write to standard output.
struct StreamWrite {
  bool ok = true;
  Text reason;  // when not ok: the system's text for the error ("No space left on device")
};

// A directory opened for a tree listing (see Host::OpenTreeDirectory). The
// POSIX backend holds its descriptor; the others its host path.
class HostDirectory {
 public:
  explicit HostDirectory(Text path) : path_(std::move(path)) {}
  virtual ~HostDirectory() = default;
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  // The host path it was opened by.
  const Text& path() const { return path_; }

 private:
  Text path_;
};

// A hand-off file opened for one later write (see Host::OpenHandOffFile).
class HandOffFile {
 public:
  virtual ~HandOffFile() = default;
  // Writes `bytes` when the opened file is still empty and regular (checked
  // on the opened file).
  virtual HandOffOutcome Write(std::string_view bytes) = 0;
  // After a Write that gave kWriteFailed: the system's reason ("No space
  // left on device"), or empty when there is none to tell.
  virtual Text WriteFailure() const { return Text(); }
};

// Host paths are absolute byte strings with '/' separators. The FileSystem
// part works on host paths too.
class Host : public FileSystem {
 public:
  ~Host() override = default;

  // lstat: a symbolic link is reported as kSymlink.
  [[nodiscard]] virtual DosCode Lstat(const Text& path, HostStat* out) = 0;
  // stat: symbolic links are followed.
  [[nodiscard]] virtual DosCode Stat(const Text& path, HostStat* out) = 0;
  // The names of a directory without "." and "..", in no particular order.
  // ListDirectory and ChangeDirectory do not follow a symbolic link in the
  // last place (3): the DOS view never takes one for a directory.
  [[nodiscard]] virtual DosCode ListDirectory(const Text& path, std::vector<HostEntry>* out) = 0;
  // As ListDirectory, with `*stat` what Stat gives of the directory when its
  // listing starts (the POSIX backend takes it from the opened directory).
  [[nodiscard]] virtual DosCode ListDirectoryAndStat(const Text& path, std::vector<HostEntry>* out,
                                                     HostStat* stat) {
    out->clear();
    if (DosCode code = Stat(path, stat)) return code;
    return ListDirectory(path, out);
  }
  // Opens a directory for a tree listing: `name` in `parent`, or the host
  // path `name` when `parent` is null. A symbolic link is never followed
  // below `parent`, so a directory swapped for one is not entered. 0: `*out`
  // is open, `*enterable` is true and the directory could be made current
  // (reading it may still fail). Otherwise `*out` is null, and `*enterable`
  // tells whether it could still be made current (it may be searched but
  // not read): the code is then why it cannot be read. Safe to call from
  // several threads at once when ConcurrentTreeListing() is true.
  [[nodiscard]] virtual DosCode OpenTreeDirectory(HostDirectory* parent, const Text& name,
                                                  std::unique_ptr<HostDirectory>* out,
                                                  bool* enterable);
  // The names of an opened directory without "." and "..", in no particular
  // order, with their own types (as ListDirectory gives them).
  [[nodiscard]] virtual DosCode ReadTreeDirectory(HostDirectory& directory,
                                                  std::vector<HostEntry>* out);
  // The size the file system gives an opened directory (its st_size: about
  // its entries' bytes on most), or 0 when it tells none: what the lister
  // expects reading it to cost.
  virtual uint64_t TreeDirectorySize(HostDirectory& directory) {
    (void)directory;
    return 0;
  }
  // Gives the memory the process has freed back to the system (the lister
  // calls it after a large directory is read). Safe on any thread.
  virtual void ReleaseFreeMemory() {}
  // ReadFileHead of the entry `name` of an opened directory, looked up
  // through the opened directory itself (the POSIX backend: relative to its
  // descriptor), so a directory swapped for a link since it was opened is
  // never read through the link. Same thread rules as ReadTreeDirectory.
  [[nodiscard]] virtual DosCode ReadTreeFileHead(HostDirectory& directory, const Text& name,
                                                 size_t maxBytes, Text* out);
  // Whether OpenTreeDirectory and ReadTreeDirectory may run on several
  // threads at once (the in-memory host lists on the caller's thread only).
  virtual bool ConcurrentTreeListing() const { return false; }
  [[nodiscard]] virtual DosCode MakeDirectory(const Text& path) = 0;
  // As MakeDirectory, open to the user only (mode 0700).
  [[nodiscard]] virtual DosCode MakePrivateDirectory(const Text& path) {
    return MakeDirectory(path);
  }
  [[nodiscard]] virtual DosCode RemoveDirectory(const Text& path) = 0;
  // Changes the process's current directory.
  [[nodiscard]] virtual DosCode ChangeDirectory(const Text& path) = 0;
  // The process's current directory, canonical; empty when unknown.
  virtual Text CurrentDirectory() = 0;
  // The canonical form of an existing path (symbolic links resolved).
  [[nodiscard]] virtual DosCode RealPath(const Text& path, Text* out) = 0;
  // Whether the user may enter (search) or write the directory.
  virtual bool CanEnter(const Text& path) = 0;
  virtual bool CanWrite(const Text& path) = 0;
  virtual uint32_t UserId() = 0;

  // The mount table, in the order the system lists it (later mounts last).
  virtual std::vector<MountEntry> Mounts() = 0;
  // Whether the block device major:minor (or the disk it is a partition of)
  // is removable.
  virtual bool IsRemovable(uint32_t major, uint32_t minor) = 0;
  virtual LocaleFacts Locale() = 0;

  // DOS attribute bits: read-only (0x01) clears the write permission, its
  // absence gives the owner write permission back; the others are ignored.
  // A symbolic link in the last place is not followed (5).
  [[nodiscard]] virtual DosCode SetFileAttributes(const Text& path, uint8_t attributes) = 0;
  // Up to `maxBytes` of a regular file, never through a symbolic link in the
  // last place. Never blocks: a FIFO, socket, device or link is refused with 5.
  [[nodiscard]] virtual DosCode ReadFileHead(const Text& path, size_t maxBytes, Text* out) = 0;
  // Opens the file at `path` for a later write only when it is an existing,
  // empty, regular file owned by the user and not a symbolic link: looked at
  // without following a link, opened without following one and checked
  // again on the opened file, so the file cannot be swapped in between. A
  // relative path is taken from the current directory at the call.
  virtual HandOffOutcome OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) = 0;
  // Opens the lock file at `path`, creating it (never over a symbolic link)
  // when it is missing; it is never deleted. Refused with 5 when the name is
  // held by anything but a regular file. Opened for reading only when the
  // user may not write it (shared locks then still work).
  [[nodiscard]] virtual DosCode OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) = 0;

  // Writes all of `bytes` to standard output; a failed or short write (a
  // full disk, a closed pipe) is reported with the system's reason.
  [[nodiscard]] virtual StreamWrite WriteStdout(std::string_view bytes) = 0;
  // Whether standard output is a terminal.
  virtual bool StdoutIsTerminal() { return false; }
  // Standard error is where failures are told; a failure to write it has
  // nowhere left to be told and is not reported.
  virtual void WriteStderr(std::string_view bytes) = 0;
  // The host path of the running executable.
  virtual Text ExecutablePath() = 0;
  // The environment entries "NAME=VALUE", in the order of the environment.
  virtual std::vector<Text> Environment() = 0;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_HOST_H_
