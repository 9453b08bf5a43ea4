// The POSIX backend of the host: the real file system, process, mount table
// (/proc/self/mountinfo), removable flags (/sys/dev/block), locale and
// standard streams. Files are opened close-on-exec; runs are kept apart by
// the open-file-description locks of the database's lock file.
// Paths below the directories it changed into are looked up from their
// descriptors (DirectoryHandles), so a walk does not resolve whole paths.
#ifndef ZEV_PLATFORM_POSIX_POSIX_HOST_H_
#define ZEV_PLATFORM_POSIX_POSIX_HOST_H_

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/host.h"
#include "platform/posix/directory_handles.h"

namespace zev::platform {

// The DOS code of a host error number; ENOENT is 3 when a directory on the
// way to `path` is missing, else 2.
[[nodiscard]] DosCode DosCodeOfErrno(int error, const Text& path);

// What lstat or stat reported, as a HostStat.
HostStat HostStatOf(const struct stat& st);

// Parses the text of /proc/self/mountinfo.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

class PosixHost : public Host {
 public:
  // Sets the character type of the locale from the environment
  // (setlocale(LC_CTYPE, "")) and ignores SIGXFSZ, so that a file-size limit
  // is a write error.
  PosixHost();
  ~PosixHost() override;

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
  [[nodiscard]] DosCode ListDirectoryAndStat(const Text& path, std::vector<HostEntry>* out,
                                             HostStat* stat) override;
  [[nodiscard]] DosCode OpenTreeDirectory(HostDirectory* parent, const Text& name,
                                          std::unique_ptr<HostDirectory>* out,
                                          bool* enterable) override;
  [[nodiscard]] DosCode ReadTreeDirectory(HostDirectory& directory,
                                          std::vector<HostEntry>* out) override;
  uint64_t TreeDirectorySize(HostDirectory& directory) override;
  void ReleaseFreeMemory() override;
  [[nodiscard]] DosCode ReadTreeFileHead(HostDirectory& directory, const Text& name,
                                         size_t maxBytes, Text* out) override;
  bool ConcurrentTreeListing() const override { return true; }
  [[nodiscard]] DosCode OpenFilesDirectory(const Text& path,
                                           std::unique_ptr<FilesDirectory>* out) override;
  [[nodiscard]] DosCode MakeDirectory(const Text& path) override;
  [[nodiscard]] DosCode MakePrivateDirectory(const Text& path) override;
  [[nodiscard]] DosCode RestrictDirectoryToOwner(const Text& path) override;
  [[nodiscard]] DosCode RemoveDirectory(const Text& path) override;
  [[nodiscard]] DosCode ChangeDirectory(const Text& path) override;
  [[nodiscard]] DosCode ReadCurrentDirectory(Text* out) override;
  [[nodiscard]] DosCode ReturnToUnnamedDirectory() override;
  // ReadCurrentDirectory's path, or empty (for tests).
  Text CurrentDirectory();
  [[nodiscard]] DosCode RealPath(const Text& path, Text* out) override;
  bool CanEnter(const Text& path) override;
  bool CanWrite(const Text& path) override;
  uint32_t UserId() override;
  [[nodiscard]] DosCode ReadMounts(std::vector<MountEntry>* out) override;
  [[nodiscard]] DosCode ReadRemovable(uint32_t major, uint32_t minor, bool* out) override;
  LocaleFacts Locale() override { return locale_; }
  [[nodiscard]] DosCode SetFileAttributes(const Text& path, uint8_t attributes) override;
  [[nodiscard]] DosCode ReadFileHead(const Text& path, size_t maxBytes, Text* out) override;
  HandOffOutcome OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) override;
  DosCode OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) override;
  [[nodiscard]] StreamWrite WriteStdout(std::string_view bytes) override;
  bool StdoutIsTerminal() override;
  void WriteStderr(std::string_view bytes) override;
  void BlockTerminationSignals() override;
  [[nodiscard]] DosCode ReadExecutablePath(Text* out) override;
  std::vector<Text> Environment() override;

 private:
  LocaleFacts locale_;
  DirectoryHandles handles_;
  // The current directory a failing ReadCurrentDirectory could not name,
  // held open so that it can be changed back to; -1 when none.
  int unnamedFd_ = -1;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_POSIX_POSIX_HOST_H_
