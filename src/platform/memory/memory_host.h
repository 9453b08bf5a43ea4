// The in-memory host: a whole file tree (directories, files with contents,
// symbolic links, owners and permissions), mounts and removable devices, a
// locale, the standard streams, the environment and the executable's path,
// all set up by a test. Paths can be made to fail with a chosen DOS code (for
// example 21, drive not ready). It is a real implementation, not a mock: open
// handles share contents, an exclusive hold refuses a second one (32).
#ifndef ZEV_PLATFORM_MEMORY_MEMORY_HOST_H_
#define ZEV_PLATFORM_MEMORY_MEMORY_HOST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/host.h"

namespace zev::platform {

class MemoryHost : public Host {
 public:
  // An empty root directory "/" owned by root, mode 0755; user 0; current
  // directory "/"; a UTF-8 locale without a case map.
  MemoryHost();
  ~MemoryHost() override;

  // --- Setting up (parents are created as needed, owned by the user) ----
  void AddDirectory(const Text& path, uint32_t mode = 0755);
  void AddFile(const Text& path, std::string_view contents = "", uint32_t mode = 0644);
  void AddSymlink(const Text& path, const Text& target);
  // A FIFO, socket or device: neither a file nor a directory.
  void AddSpecial(const Text& path);
  void SetOwner(const Text& path, uint32_t uid);
  void SetMode(const Text& path, uint32_t mode);
  void SetUserId(uint32_t uid) { uid_ = uid; }
  void AddMount(const MountEntry& mount) { mounts_.push_back(mount); }
  void SetRemovable(uint32_t major, uint32_t minor, bool removable);
  void SetLocale(const LocaleFacts& locale) { locale_ = locale; }
  void SetEnvironment(std::vector<Text> entries) { environment_ = std::move(entries); }
  void SetExecutablePath(const Text& path) { executable_ = path; }
  void SetCurrentDirectoryPath(const Text& path) { cwd_ = path; }
  // The naming conventions the host answers (Naming). With `caseBlind`
  // every look-up of a path also finds a name in another ASCII case or by
  // the short name set below, as a Windows file system does.
  void SetNaming(const NameRules& rules) { naming_ = rules; }
  // The file system's own 8.3 name and attribute bits of an existing entry,
  // as its listing gives them (HostEntry::shortName, ::attributes).
  void SetShortName(const Text& path, const Text& shortName);
  void SetOwnAttributes(const Text& path, uint8_t attributes);
  // Whether standard output counts as a terminal.
  void SetStdoutIsTerminal(bool terminal) { stdoutTerminal_ = terminal; }
  // What UnixTimeSeconds answers from now on.
  void SetUnixTime(int64_t seconds) { unixTime_ = seconds; }
  // ReadMounts, ReadRemovable, ReadExecutablePath fail with `code` (0
  // clears), as a host whose /proc or /sys cannot be read does.
  void FailMounts(DosCode code) { mountsCode_ = code; }
  void FailRemovable(DosCode code) { removableCode_ = code; }
  void FailExecutablePath(DosCode code) { executableCode_ = code; }
  // ReadCurrentDirectory fails with `code` (0 clears) and tells no path, as
  // when an ancestor cannot be read. A current directory that was removed
  // fails with 2 and tells the path it had, without this.
  void FailCurrentDirectory(DosCode code) { cwdCode_ = code; }
  // Every operation on `path` or below it fails with `code` (0 clears).
  void FailPath(const Text& path, DosCode code);
  // Every SyncDirectory fails with `code` (0 clears), as a disk that cannot
  // write the directory does.
  void FailDirectorySyncs(DosCode code) { directorySyncCode_ = code; }
  // Standard output takes `room` more bytes, then every write fails with
  // `reason` (a write that does not fit is short: its start is kept), as a
  // full disk or a closed pipe does.
  void FailStdout(const Text& reason, size_t room = 0) {
    stdoutFailure_ = reason;
    stdoutRoom_ = room;
  }
  // The write into an opened hand-off file fails as on a full file system
  // ("No space left on device"); false restores it.
  void FailHandOffWrites(bool fail) { handOffWritesFail_ = fail; }
  // Windows's conventions and its hand-off facts (off: Linux's). The code
  // pages EncodeInCodePage knows: 65001 (UTF-8) every character; 1252 and
  // 28591 ASCII and U+00A0 to U+00FF (as their one byte); any other ASCII
  // only. ReadShortHostPath gives each name of the path by the short name
  // SetShortName gave its entry, else by itself (a volume without short
  // names), as GetShortPathNameW does.
  void SetWindowsConventions(bool windows) { windows_ = windows; }
  void SetHandOffCodePages(uint32_t consoleInput, uint32_t ansi) {
    codePages_ = {consoleInput, ansi};
  }
  // The host plays a system with drive letters of its own (Windows): from
  // now on HasSystemDrives is true and ReadSystemDrives answers `drives`.
  // Paths that begin with a letter and ":/" ("D:/dir") are absolute, each
  // letter a directory of its own at the top of the tree ("D:/" is the root
  // the test adds with AddDirectory); the current directory is set as such a
  // path. A drive whose medium is absent is played with FailPath(root, 21).
  void SetSystemDrives(std::vector<SystemDrive> drives) {
    systemDrives_ = std::move(drives);
    hasSystemDrives_ = true;
  }
  // ReadSystemDrives fails with `code` (0 clears).
  void FailSystemDrives(DosCode code) { systemDrivesCode_ = code; }

  // --- Looking --------------------------------------------------------------
  const Text& Stdout() const { return stdout_; }
  void BlockTerminationSignals() override { signalsBlocked_ = true; }
  bool TerminationSignalsBlocked() const { return signalsBlocked_; }
  const Text& Stderr() const { return stderr_; }
  void ClearOutput() {
    stdout_.clear();
    stderr_.clear();
  }
  // The contents of a file, or empty when there is none.
  Text Contents(const Text& path);

  // --- FileSystem -------------------------------------------------------------
  [[nodiscard]] DosCode CreateFile(const Text& path, std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                 std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode DeleteFile(const Text& path) override;
  [[nodiscard]] DosCode RenameFile(const Text& from, const Text& to) override;
  [[nodiscard]] bool FileExists(const Text& path) override;
  // Nothing to make durable: only checks that `path` is a directory.
  [[nodiscard]] DosCode SyncDirectory(const Text& path) override;

  // --- Host -------------------------------------------------------------------
  [[nodiscard]] DosCode Lstat(const Text& path, HostStat* out) override;
  [[nodiscard]] DosCode Stat(const Text& path, HostStat* out) override;
  [[nodiscard]] DosCode ListDirectory(const Text& path, std::vector<HostEntry>* out) override;
  NameRules Naming() const override { return naming_; }
  [[nodiscard]] DosCode ReadOwnAttributes(const Text& path, uint8_t* out) override;
  [[nodiscard]] DosCode MakeDirectory(const Text& path) override;
  [[nodiscard]] DosCode RemoveDirectory(const Text& path) override;
  [[nodiscard]] DosCode ChangeDirectory(const Text& path) override;
  [[nodiscard]] DosCode ReadCurrentDirectory(Text* out) override;
  [[nodiscard]] DosCode ReturnToUnnamedDirectory() override;
  // The process's current directory as a path, whether or not it exists.
  const Text& CurrentDirectory() const { return cwd_; }
  [[nodiscard]] DosCode RealPath(const Text& path, Text* out) override;
  bool CanEnter(const Text& path) override;
  bool CanWrite(const Text& path) override;
  uint32_t UserId() override { return uid_; }
  [[nodiscard]] DosCode ReadMounts(std::vector<MountEntry>* out) override;
  [[nodiscard]] DosCode ReadRemovable(uint32_t major, uint32_t minor, bool* out) override;
  LocaleFacts Locale() override { return locale_; }
  [[nodiscard]] DosCode SetFileAttributes(const Text& path, uint8_t attributes) override;
  [[nodiscard]] DosCode ReadFileHead(const Text& path, size_t maxBytes, Text* out) override;
  HandOffOutcome OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) override;
  DosCode OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) override;
  [[nodiscard]] StreamWrite WriteStdout(std::string_view bytes) override;
  bool StdoutIsTerminal() override { return stdoutTerminal_; }
  void WriteStderr(std::string_view bytes) override { stderr_.append(bytes); }
  [[nodiscard]] DosCode ReadExecutablePath(Text* out) override;
  int64_t UnixTimeSeconds() override { return unixTime_; }
  std::vector<Text> Environment() override { return environment_; }
  bool WindowsConventions() override { return windows_; }
  HandOffCodePages ReadHandOffCodePages() override { return codePages_; }
  bool EncodeInCodePage(uint32_t codePage, std::string_view utf8, Text* out) override;
  [[nodiscard]] DosCode ReadShortHostPath(const Text& path, Text* out) override;
  bool HasSystemDrives() const override { return hasSystemDrives_; }
  [[nodiscard]] DosCode ReadSystemDrives(std::vector<SystemDrive>* out) override;

  struct Node;
  struct FileData;

 private:
  bool signalsBlocked_ = false;
  // Looks a path up; `followLast` follows a symbolic link in the last place.
  // `*parent` (when asked) is the directory holding the last component and
  // `*name` its name; `*canonical` the path without links.
  [[nodiscard]] DosCode Walk(const Text& path, bool followLast, Node** node,
                             Node** parent = nullptr, Text* name = nullptr,
                             Text* canonical = nullptr);
  [[nodiscard]] DosCode Failure(const Text& path) const;
  Node* Ensure(const Text& path, bool directory);
  bool Allowed(const Node& node, uint32_t bit) const;
  void Touch(Node* directory);
  [[nodiscard]] DosCode Open(const Text& path, bool create, OpenMode mode, bool exclusive,
                             std::unique_ptr<File>* out);

  std::unique_ptr<Node> root_;
  uint32_t uid_ = 0;
  uint64_t nextIno_ = 2;
  int64_t clock_ = 1;
  int64_t unixTime_ = 1700000000;
  bool stdoutTerminal_ = false;
  Text cwd_ = "/";
  NameRules naming_;
  DosCode cwdCode_ = kDosOk;
  // The directory the last failing ReadCurrentDirectory could not name.
  Text unnamed_;
  bool unnamedKnown_ = false;
  DosCode mountsCode_ = kDosOk;
  DosCode removableCode_ = kDosOk;
  DosCode executableCode_ = kDosOk;
  std::vector<MountEntry> mounts_;
  std::map<uint64_t, bool> removable_;
  LocaleFacts locale_;
  std::vector<Text> environment_;
  Text executable_ = "/usr/bin/zev";
  std::map<Text, DosCode> failures_;
  DosCode directorySyncCode_ = kDosOk;
  Text stdoutFailure_;  // empty: standard output takes everything
  size_t stdoutRoom_ = 0;
  bool handOffWritesFail_ = false;
  bool windows_ = false;
  HandOffCodePages codePages_;
  bool hasSystemDrives_ = false;
  std::vector<SystemDrive> systemDrives_;
  DosCode systemDrivesCode_ = kDosOk;
  Text stdout_;
  Text stderr_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_MEMORY_MEMORY_HOST_H_
