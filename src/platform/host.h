// The operating system as the program sees it: host paths, the process's
// current directory, the mount table, the locale, the standard streams and the
// environment. Two implementations: the POSIX backend and the in-memory host
// that tests use to set up drives, attributes, drive facts and failures
// without touching the machine. Every fallible call reports a DOS result code.
#ifndef ZEV_PLATFORM_HOST_H_
#define ZEV_PLATFORM_HOST_H_

#include <array>
#include <chrono>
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
  // The file system's own 8.3 name of the entry (the Win32 backend's
  // alternate name), or empty when it keeps none (always on POSIX).
  Text shortName;
  // The DOS attribute bits the file system itself keeps for the entry
  // (read-only 0x01, hidden 0x02, system 0x04), read where
  // Host::NameRules::ownAttributes holds; 0 elsewhere.
  uint8_t attributes = 0;
};

// One line of /proc/self/mountinfo, with the octal escapes of its paths undone.
struct MountEntry {
  Text mountPoint;
  Text fsType;
  uint32_t major = 0;
  uint32_t minor = 0;
  Text source;
  // The directory of its file system that is mounted there: "/" but for a
  // bind mount (or a subvolume), which shows a directory inside the tree.
  Text root = "/";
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

// A directory held open for the files in it (the database's, see
// Host::OpenFilesDirectory). Every name is one entry of that directory,
// looked at, opened, renamed and removed relative to it and never through a
// symbolic link in its place: a link planted under a name is not followed,
// and a change of the current directory, or of the path that led to the
// directory, after it was opened changes nothing.
class FilesDirectory {
 public:
  virtual ~FilesDirectory() = default;
  // lstat of the entry `name`: a symbolic link is kSymlink.
  [[nodiscard]] virtual DosCode Lstat(const Text& name, HostStat* out) = 0;
  // As FileSystem's, for the entry `name`.
  [[nodiscard]] virtual DosCode CreateFile(const Text& name, std::unique_ptr<File>* out) = 0;
  [[nodiscard]] virtual DosCode OpenFile(const Text& name, OpenMode mode, bool exclusive,
                                         std::unique_ptr<File>* out) = 0;
  [[nodiscard]] virtual DosCode DeleteFile(const Text& name) = 0;
  [[nodiscard]] virtual DosCode RenameFile(const Text& from, const Text& to) = 0;
  // Makes the names in the directory durable.
  [[nodiscard]] virtual DosCode SyncDirectory() = 0;
  // As Host::OpenLockFile, for the entry `name`.
  [[nodiscard]] virtual DosCode OpenLockFile(const Text& name, std::unique_ptr<LockFile>* out) = 0;
};

// --- The system's own drive letters (Windows) ---------------------------
// A host whose paths begin with a drive letter ("D:/dir") names its drives
// itself: the DOS services take them instead of a map from the environment.

// What the system says a drive letter is.
enum class SystemDriveKind : uint8_t {
  kSubstituted,  // made by SUBST: a path of another drive shown as a root
  kFixed,
  kRemovable,
  kCdrom,
  kRemote,
  kRamDisk,
  kNoRootDirectory,  // the letter is assigned but has no volume behind it
  kUnknown,
};

// One drive letter of the system, as ReadSystemDrives gives it.
struct SystemDrive {
  char letter = 'C';  // upper case
  Text root;          // its root as a host path: "D:/"
  SystemDriveKind kind = SystemDriveKind::kUnknown;
  // kSubstituted: the host path the letter stands for ("C:/dir"); else empty.
  Text target;
  // The drive's current directory, from the "=D:" entry of the environment
  // that cmd.exe keeps for each drive it has been on, as a host path; the
  // root when there is no such entry. The process's own current drive is
  // given the same way; the process's current directory is what counts for
  // it.
  Text currentDirectory;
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

  // --- The naming conventions of the host's file system ---------------------
  // The DOS services follow the host's file system where it differs from
  // POSIX (names as bytes, found in the exact case only, attributes made from
  // names and mounts), so that the services need no build switch: the Win32
  // backend answers Windows's conventions, the in-memory host those a test
  // sets.
  struct NameRules {
    // A name is found in any case and by its 8.3 name (Lstat, Stat and the
    // listing of a path succeed so): a component found that way is named
    // by the listing's own spelling, not by what was typed.
    bool caseBlind = false;
    // The listing gives each entry's hidden, system and read-only
    // attributes (HostEntry::attributes): they are the DOS attributes, and
    // neither the dot-name rule (hidden) nor the mount-point rule (system)
    // applies.
    bool ownAttributes = false;
    // Host paths begin with a drive letter and colon ("C:/dir") or "//"
    // (a share), and the user writes them with '\': ZEVSKIP's patterns
    // take that form, matched case-blind.
    bool driveLetterPaths = false;
  };
  virtual NameRules Naming() const { return NameRules{}; }
  // The DOS attribute bits the file system keeps for the entry at `path`
  // itself (as HostEntry::attributes gives them), where ownAttributes holds;
  // 0 elsewhere.
  [[nodiscard]] virtual DosCode ReadOwnAttributes(const Text& path, uint8_t* out) {
    (void)path;
    *out = 0;
    return kDosOk;
  }
  // Opens the directory at `path` (links on the way to it followed) and holds
  // it for the files in it (see FilesDirectory). The base implementation
  // looks each name up again under the path, without following a link in its
  // place; the POSIX backend holds a descriptor.
  [[nodiscard]] virtual DosCode OpenFilesDirectory(const Text& path,
                                                   std::unique_ptr<FilesDirectory>* out);
  [[nodiscard]] virtual DosCode MakeDirectory(const Text& path) = 0;
  // As MakeDirectory, open to the user only (mode 0700).
  [[nodiscard]] virtual DosCode MakePrivateDirectory(const Text& path) {
    return MakeDirectory(path);
  }
  // Takes the group's and others' permissions off an existing directory of
  // the user's own; one of another owner, or a symbolic link (whose target
  // the user chose), is left as it is. 0 unless the change failed.
  [[nodiscard]] virtual DosCode RestrictDirectoryToOwner(const Text& /*path*/) { return kDosOk; }
  [[nodiscard]] virtual DosCode RemoveDirectory(const Text& path) = 0;
  // Changes the process's current directory.
  [[nodiscard]] virtual DosCode ChangeDirectory(const Text& path) = 0;
  // The process's current directory, canonical. It fails (2 for one that was
  // deleted, or the code of why it cannot be named, 5 for an ancestor that
  // cannot be read) when the system cannot name it; `*out` is then the path
  // it had when the system still tells it (a deleted one), else empty, and
  // ReturnToUnnamedDirectory can change back to it.
  [[nodiscard]] virtual DosCode ReadCurrentDirectory(Text* out) = 0;
  // Changes the process's current directory back to the one the last
  // failing ReadCurrentDirectory could not name; 3 when there was none.
  [[nodiscard]] virtual DosCode ReturnToUnnamedDirectory() = 0;
  // The canonical form of an existing path (symbolic links resolved).
  [[nodiscard]] virtual DosCode RealPath(const Text& path, Text* out) = 0;
  // Whether the user may enter (search) or write the directory.
  virtual bool CanEnter(const Text& path) = 0;
  virtual bool CanWrite(const Text& path) = 0;
  virtual uint32_t UserId() = 0;

  // Host facts are answers or errors: a fact that cannot be read is never
  // answered as "none".
  // The mount table, in the order the system lists it (later mounts last).
  // Fails (4 when no descriptor is left, 2 when the system has none to give)
  // with `*out` empty.
  [[nodiscard]] virtual DosCode ReadMounts(std::vector<MountEntry>* out) = 0;
  // Whether the block device major:minor (or the disk it is a partition of)
  // is removable: false for a device the system lists as no block device.
  // Fails when the system's list of devices cannot be read.
  [[nodiscard]] virtual DosCode ReadRemovable(uint32_t major, uint32_t minor, bool* out) = 0;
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
  // The host path of the running executable; fails when it cannot be read.
  [[nodiscard]] virtual DosCode ReadExecutablePath(Text* out) = 0;
  // Seconds since 1970 (the use counts' visit times); the in-memory host
  // answers a time the test sets.
  virtual int64_t UnixTimeSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // The environment entries "NAME=VALUE", in the order of the environment.
  virtual std::vector<Text> Environment() = 0;
  // Blocks SIGHUP, SIGINT, SIGTERM and SIGQUIT for the rest of the process
  // (threads started later inherit it): a run that must not be cut while it
  // changes the database (--visited, started by the shell hook of a terminal
  // that may close) ends as it would have without them.
  virtual void BlockTerminationSignals() {}

  // --- Windows: its conventions, the hand-off to cmd.exe -------------------
  // Whether the system is Windows: host paths are handed to the shell in
  // their native form ("C:\dir"), cmd.exe reads the hand-off file
  // as a line in a code page, the database and the use counts live in
  // %LOCALAPPDATA%\zev, and --help tells of the Windows side. The POSIX
  // backend: false.
  virtual bool WindowsConventions() { return false; }
  // The code pages cmd.exe may read the hand-off line in: the console's
  // input code page (GetConsoleCP; 0 when the process has no console) and
  // the ANSI code page (GetACP).
  struct HandOffCodePages {
    uint32_t consoleInput = 0;
    uint32_t ansi = 0;
  };
  virtual HandOffCodePages ReadHandOffCodePages() { return {}; }
  // `utf8` in code page `codePage`, every character as itself (no best-fit
  // look-alike, no default character): false, with `*out` empty, when the
  // code page cannot hold one of them (or `utf8` is not UTF-8).
  virtual bool EncodeInCodePage(uint32_t /*codePage*/, std::string_view /*utf8*/, Text* out) {
    out->clear();
    return false;
  }
  // The short form of the existing host path `path` as the system gives it
  // (GetShortPathNameW: each name by its volume's 8.3 name where it has one,
  // else by itself), in host form. Fails when the path cannot be looked at.
  [[nodiscard]] virtual DosCode ReadShortHostPath(const Text& path, Text* out) {
    *out = path;
    return kDosOk;
  }

  // --- The system's own drive letters (see SystemDrive) ---------------------
  // Whether the host has drive letters of its own (Windows); false on POSIX,
  // where ZEVDRIVES maps letters to host directories.
  virtual bool HasSystemDrives() const { return false; }
  // The drive letters in letter order, a letter whose medium is absent among
  // them (its root then fails with 21 when it is used). Fails, with `*out`
  // empty, when the system cannot tell them; 2 on a host without them.
  [[nodiscard]] virtual DosCode ReadSystemDrives(std::vector<SystemDrive>* out) {
    out->clear();
    return kDosFileNotFound;
  }
};

// The machine the program runs on, through the backend the build picked
// (platform/posix/ on Linux): the one place a backend is named, so nothing
// above the platform layer includes a backend's header.
std::unique_ptr<Host> MakeSystemHost();

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_HOST_H_
