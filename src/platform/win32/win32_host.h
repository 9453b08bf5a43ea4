// The Win32 backend of the host: the real file system through the wide API
// in extended paths, the process, the console and the environment. Files
// are shared for reading, writing and deleting (only the lock file's locks
// keep runs apart, as LockFileEx ranges on its bytes 0, 1 and 2); renames
// replace and write through; reparse points (junctions, symbolic links) are
// reported as links and never followed by a listing. The file system's ACLs
// are not read: the user's files are the user's (UserId 0, the owner of
// every entry), and read-only is the attribute of that name.
#ifndef ZEV_PLATFORM_WIN32_WIN32_HOST_H_
#define ZEV_PLATFORM_WIN32_WIN32_HOST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/host.h"

namespace zev::platform {

// The DOS code of a Win32 error (GetLastError).
[[nodiscard]] DosCode DosCodeOfWin32Error(uint32_t error);

// Whether a file's data is on the disk: not for one marked offline or to be
// recalled when it is opened or read (a cloud placeholder, OneDrive's
// files-on-demand), which is never opened to read a description from.
[[nodiscard]] bool FileDataIsOnTheDisk(uint32_t attributes);

// The host path a letter that SUBST made stands for, from the first name
// QueryDosDeviceW gives its device ("\??\C:\dir" is "C:/dir"); empty for
// the device of a volume.
Text SubstTargetOfDevice(std::wstring_view device);
// The kind of a drive GetDriveTypeW gives `type` for.
SystemDriveKind KindOfDriveType(uint32_t type);

class Win32Host : public Host {
 public:
  Win32Host();

  [[nodiscard]] DosCode CreateFile(const Text& path, std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                 std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode DeleteFile(const Text& path) override;
  [[nodiscard]] DosCode RenameFile(const Text& from, const Text& to) override;
  [[nodiscard]] bool FileExists(const Text& path) override;
  [[nodiscard]] DosCode SyncDirectory(const Text& path) override;

  [[nodiscard]] DosCode Lstat(const Text& path, HostStat* out) override;
  [[nodiscard]] DosCode Stat(const Text& path, HostStat* out) override;
  [[nodiscard]] DosCode ListDirectory(const Text& path, std::vector<HostEntry>* out) override;
  [[nodiscard]] DosCode ReadTreeDirectory(HostDirectory& directory,
                                          std::vector<HostEntry>* out) override;
  [[nodiscard]] DosCode ReadTreeFileHead(HostDirectory& directory, const Text& name,
                                         size_t maxBytes, Text* out) override;
  bool ConcurrentTreeListing() const override { return true; }
  // Windows's: names found in any case and by their 8.3 names, the
  // attributes the file system keeps, drive-letter paths.
  NameRules Naming() const override { return NameRules{true, true, true}; }
  [[nodiscard]] DosCode ReadOwnAttributes(const Text& path, uint8_t* out) override;
  // The directory is held open without sharing deletion, so it cannot be
  // renamed or removed while it is held: its names stay the ones given.
  [[nodiscard]] DosCode OpenFilesDirectory(const Text& path,
                                           std::unique_ptr<FilesDirectory>* out) override;
  [[nodiscard]] DosCode MakeDirectory(const Text& path) override;
  [[nodiscard]] DosCode RemoveDirectory(const Text& path) override;
  [[nodiscard]] DosCode ChangeDirectory(const Text& path) override;
  // A current directory whose path no longer names a directory (removed
  // or renamed, its volume gone) is the unnamed one: the process stays in
  // it until it changes directory, and is taken back by its old path only
  // when that names a directory again (Windows enters none but by path).
  [[nodiscard]] DosCode ReadCurrentDirectory(Text* out) override;
  [[nodiscard]] DosCode ReturnToUnnamedDirectory() override;
  [[nodiscard]] DosCode RealPath(const Text& path, Text* out) override;
  bool CanEnter(const Text& path) override;
  bool CanWrite(const Text& path) override;
  uint32_t UserId() override { return 0; }
  [[nodiscard]] DosCode ReadMounts(std::vector<MountEntry>* out) override;
  [[nodiscard]] DosCode ReadRemovable(uint32_t major, uint32_t minor, bool* out) override;
  LocaleFacts Locale() override;
  [[nodiscard]] DosCode SetFileAttributes(const Text& path, uint8_t attributes) override;
  [[nodiscard]] DosCode ReadFileHead(const Text& path, size_t maxBytes, Text* out) override;
  HandOffOutcome OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) override;
  [[nodiscard]] DosCode OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) override;
  [[nodiscard]] StreamWrite WriteStdout(std::string_view bytes) override;
  bool StdoutIsTerminal() override;
  void WriteStderr(std::string_view bytes) override;
  [[nodiscard]] DosCode ReadExecutablePath(Text* out) override;
  std::vector<Text> Environment() override;
  bool WindowsConventions() override { return true; }
  HandOffCodePages ReadHandOffCodePages() override;
  bool EncodeInCodePage(uint32_t codePage, std::string_view utf8, Text* out) override;
  [[nodiscard]] DosCode ReadShortHostPath(const Text& path, Text* out) override;
  // The drive letters of the system (win32_drives.cc).
  bool HasSystemDrives() const override { return true; }
  [[nodiscard]] DosCode ReadSystemDrives(std::vector<SystemDrive>* out) override;

 private:
  // The path of the current directory the last failing ReadCurrentDirectory
  // could not name, and whether the process has changed directory since.
  std::wstring unnamed_;
  bool unnamedKnown_ = false;
  bool leftUnnamed_ = false;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_WIN32_WIN32_HOST_H_
