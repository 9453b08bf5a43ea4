// The DOS and Windows 95 directory services over a Host: drive letters mapped
// to host directories (ZEVDRIVES, or the system's own letters on a host that
// has them), the current drive and each drive's current directory (kept as
// DOS paths, like a shell's logical PWD, with the host's current directory on
// the current drive's), DOS path resolution with short aliases,
// find-first/find-next, and the store's file services on DOS paths.
// One object per run; every operation reports a DOS result code and none of
// them prints anything or ends the run.
#ifndef ZEV_PLATFORM_DOS_DOS_H_
#define ZEV_PLATFORM_DOS_DOS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace zev::platform {

// DOS attribute bits.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// One drive letter and the host directory that is its root (canonical).
struct DriveMapping {
  char letter = 'C';
  Text hostRoot;
  // A substituted drive, which SCAN never walks: it maps the host root only
  // because no letter of ZEVDRIVES did, or (on a host with drive letters of
  // its own) the system's SUBST made it.
  bool substituted = false;
  // The kind the system gives the letter (on a host with drive letters of
  // its own, see Host::HasSystemDrives); unset on one that ZEVDRIVES maps.
  std::optional<SystemDriveKind> systemKind;
};

// One entry found by FindFirst/FindNext.
struct FoundEntry {
  Text longName;   // the host name, bytes as they are
  Text shortName;  // its 8.3 alias (at most 12 characters)
  uint8_t attributes = 0;
};

// What find-first and find-next keep between calls. The entries of the
// directory are taken when the search starts, in byte order of their names.
struct SearchState {
  std::vector<FoundEntry> entries;
  size_t next = 0;
  uint8_t attributeMask = 0;
  FoundEntry found;  // the entry last returned
};

// Whether a host directory carries the system attribute (a mount point that
// SCAN would not take as a drive). Installed by the drive classification.
using SystemDirectoryTest = std::function<bool(const Text& hostPath)>;

// Parses a ZEVDRIVES value into (upper-case letter, host directory) pairs.
// False for a letter given twice, a relative directory or any other text
// that is not such a list; empty entries are ignored.
[[nodiscard]] bool ParseDriveMap(std::string_view value, std::vector<std::pair<char, Text>>* out);

// Host roots are "/" and directories below it ("/mnt/d") on a host whose
// letters ZEVDRIVES maps, and drive roots ("D:/") on a host with letters of
// its own (see Host::HasSystemDrives): the three helpers below take both.
// How much of `root` comes before the separator of a name below it: 0 for
// "/", 2 for "D:/", the whole of "/mnt/d".
size_t HostRootLength(std::string_view root);
// Whether the host path `path` is `root` or lies below it in whole
// components (a drive letter in either case).
bool HostPathIsUnder(std::string_view root, std::string_view path);
// The host path of `name` in the host directory `dir`.
Text JoinHostPath(std::string_view dir, std::string_view name);

// The system's reason for a failure with `code`, as a line names it ("Too
// many open files").
Text DosCodeReason(DosCode code);

// The line that ends a command when a host fact it needs cannot be read:
// "\xFE Unable to read " + what + ": " + DosCodeReason(code).
Text UnableToReadLine(const Text& what, DosCode code);

// The case map of UpperChar from the host's locale (see DosServices::CaseMap).
CaseMapTable BuildCaseMapTable(Host& host);

class DosServices : public FileSystem {
 public:
  // Reads ZEVDRIVES and ZEVLFN from the host's environment and places the
  // current drive on the drive of the host's current directory. An invalid
  // ZEVDRIVES leaves DriveMapValid() false and the default map C=/ in force.
  // On a host with drive letters of its own (Host::HasSystemDrives) ZEVDRIVES
  // is not read: the drives are the system's letters, the current drive is
  // the one of the host's current directory, and every other drive starts in
  // the current directory the system keeps for it (SystemDrive), else at its
  // root; a failure to read the letters is DriveMapFailure's.
  explicit DosServices(Host& host);
  ~DosServices() override;

  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  Host& host() { return host_; }

  // False when ZEVDRIVES is not a list of LETTER=ABSOLUTEDIR entries, names
  // a letter twice, or maps all 26 letters to existing directories other
  // than the host root (no letter is left to map it); the caller ends the
  // run with its message.
  bool DriveMapValid() const { return driveMapValid_; }
  // The code of the first drive whose host directory could not be looked at
  // for lack of descriptors or memory (4, 8), which is then no drive though
  // it may exist, and `*hostDir` that directory; 0 when there was none. On
  // a host with drive letters of its own: why they could not be read, with
  // `*hostDir` "the drive letters" (there are then no drives).
  DosCode DriveMapFailure(Text* hostDir) const {
    *hostDir = driveMapWhat_;
    return driveMapCode_;
  }
  // The drives, in letter order (only letters whose directory exists).
  const std::vector<DriveMapping>& Drives() const { return drives_; }
  // The drive of `letter` (any case), or null.
  const DriveMapping* DriveOf(char letter) const;

  // Windows detection: on unless ZEVLFN is "0".
  bool WindowsRunning() const { return longNames_; }
  // Whether Windows runs in enhanced mode (version 4 and later), which the
  // long-name services need: the same switch as WindowsRunning.
  bool WindowsEnhanced() const { return longNames_; }

  // The case map of UpperChar: the C library's toupper in the current locale
  // for 128 to 165, or the built-in table when the host has none.
  const CaseMapTable& CaseMap() const { return caseMap_; }

  // --- Current drive and directories -------------------------------------
  // The current drive's number (1 is A).
  uint8_t CurrentDrive() const { return static_cast<uint8_t>(current_ + 1); }

  // DOS services. Paths longer than 127 characters fail as missing paths (3)
  // instead of being cut; a drive letter is selected first, as DOS does.
  [[nodiscard]] DosCode ChangeDirectory(const Text& path);
  // X:\ followed by the drive's current directory in 8.3 form, cut to
  // `maxLen` (larger values than 255 give the whole text); X:\ alone for a
  // drive that does not exist. Drive 0 is the current drive.
  //
  // A current directory that cannot be written as a DOS path (the run
  // started in a directory with a name on the way that holds '\', ':' or a
  // control character, or one the host cannot name at all: deleted, or an
  // ancestor unreadable) is answered as X:\: , a text that names nothing:
  // every service given it or a path relative to that drive fails with 3,
  // except that changing to it returns the drive to that directory, so a
  // command that notes the current directory and changes back restores it.
  // LongGetCurrentDirectory answers the same text.
  Text GetCurrentDirectory(uint8_t drive, size_t maxLen = kMaxText);
  // Without long names the new name is upper-cased and must be a valid 8.3
  // name (3 otherwise). An existing name, in any case, fails with 5.
  [[nodiscard]] DosCode MakeDirectory(const Text& path);
  // Fails with 5 for a drive root or a directory that is the current
  // directory of any drive.
  [[nodiscard]] DosCode RemoveDirectory(const Text& path);

  // Long-name services: no 127 limit; a long form longer than 254
  // characters fails with 3.
  [[nodiscard]] DosCode LongMakeDirectory(const Text& path);
  [[nodiscard]] DosCode LongRemoveDirectory(const Text& path);
  // Changes the directory of the drive the path names, never which drive is
  // current.
  [[nodiscard]] DosCode LongChangeDirectory(const Text& path);
  // A step of a walk on the current drive: into `name`, a subdirectory a
  // listing of the current directory found (its host name or alias), or
  // ".." back up. Never through a symbolic link, so a directory swapped for
  // one after it was listed is not entered (3). The typed paths of
  // ChangeDirectory and LongChangeDirectory may end in one and lead where
  // it leads, whichever drive is current.
  [[nodiscard]] DosCode WalkStep(const Text& name);
  // `*out` is X:\ plus the long form of the drive's current directory; on
  // failure X:\ alone and a non-zero code.
  [[nodiscard]] DosCode LongGetCurrentDirectory(uint8_t drive, Text* out);
  // The long (or 8.3) form of every component of an existing path, with
  // drive letter and colon. `keepSubst` false names the drive that truly
  // holds the path. On failure `*out` is left as it was.
  [[nodiscard]] DosCode LongPathName(bool keepSubst, const Text& path, Text* out);
  [[nodiscard]] DosCode ShortPathName(bool keepSubst, const Text& path, Text* out);

  // --- Path queries --------------------------------------------------------
  // Whether the directory `path` names is gone for certain: its parent
  // exists, is not empty (an empty one may be a mount point whose file system
  // is away) and has no entry the last component names, or that entry is a
  // regular file. False in every other case, a drive that is not ready and a
  // parent that cannot be read among them.
  bool DirectoryIsGone(const Text& path);
  // True for an existing regular file (hidden and read-only ones included)
  // under the name itself: a symbolic link in the last place is not
  // followed, and is no file.
  [[nodiscard]] bool FileExists(const Text& path) override;
  // Whether the current directory could be changed to `path` (up to 255
  // characters); nothing is changed. "" and "X:" of a drive give true.
  [[nodiscard]] bool DirectoryExists(const Text& path);

  // --- Environment and program -------------------------------------------
  // The value of the first entry whose name equals `name` upper-cased.
  Text EnvironmentValue(const Text& name) const;
  // Whether the environment has an entry of that name (perhaps empty).
  bool EnvironmentHas(const Text& name) const;
  // The DOS form of the running executable (8.3 form without long names);
  // empty when its host path has no DOS form. Fails, with `*out` empty,
  // when the host cannot tell the executable's path.
  [[nodiscard]] DosCode ProgramPath(Text* out);

  // --- Host syntax and host paths ----------------------------------------
  // A text beginning with '/' is a host path: made canonical lexically, its
  // longest existing prefix resolved through symbolic links, and written as
  // the DOS path of the drive that holds it. In any other text '/' becomes
  // '\'.
  Text TranslateHostSyntax(const Text& arg);
  // The DOS path (long form) of a host path, on the drive that holds it.
  [[nodiscard]] DosCode DosPathOfHost(const Text& hostPath, Text* out);
  // The host path of an existing DOS path.
  [[nodiscard]] DosCode HostPathOf(const Text& dosPath, Text* out);
  // The host path of the current drive's current directory.
  Text CurrentHostDirectory();
  // Creates the host directory `hostPath` and those above it that are
  // missing, each open to the user only; `hostPath` itself is made open to
  // the user only also when it was there before (see
  // Host::RestrictDirectoryToOwner). 0 when it exists as a directory
  // afterwards.
  [[nodiscard]] DosCode MakeHostDirectories(const Text& hostPath);

  // --- Find-first / find-next ---------------------------------------------
  // Entries of the directory `pattern` names (a wildcard name with an
  // optional directory part, "*.*" for all) in byte order of their names.
  // As DOS does, hidden, system and directory entries are returned only when
  // their bits are in `attributeMask`. No entry: 18; a missing directory: 3.
  [[nodiscard]] DosCode FindFirst(const Text& pattern, uint8_t attributeMask, SearchState* state);
  [[nodiscard]] DosCode FindNext(SearchState* state);
  void SetSystemDirectoryTest(SystemDirectoryTest test) { systemTest_ = std::move(test); }
  // The test installed by SetSystemDirectoryTest (empty when none is).
  const SystemDirectoryTest& SystemTest() const { return systemTest_; }
  // The host roots of the other drives that lie inside the drive of
  // `letter`: entries a listing of that drive leaves out.
  std::vector<Text> OtherRootsInside(char letter) const;

  // --- Files ---------------------------------------------------------------
  // Up to `maxBytes` (at most 256) of a regular file; never blocks.
  [[nodiscard]] DosCode ReadFileHead(const Text& dosPath, size_t maxBytes, Text* out);
  [[nodiscard]] DosCode SetFileAttributes(const Text& dosPath, uint8_t attributes);

  // --- The database directory --------------------------------------------
  // Holds the directory at DOS path `dosDir` (resolved now, from the current
  // directories of now) for the files in it. From then on each file service
  // below (and FileExists) on a path whose directory part is `dosDir` as
  // written ("" for a path of one name) works on the held directory by the
  // last name alone, as it is written, never through a symbolic link in its
  // place: later changes of directory, or of the path to it, do not move
  // those files. 0; 2 or 3 when the directory does not exist; another code
  // when it cannot be held. A later call replaces the held directory.
  [[nodiscard]] DosCode HoldFilesDirectory(const Text& dosDir);
  // lstat of the entry `name` of the held directory; 6 when none is held.
  [[nodiscard]] DosCode LstatHeld(const Text& name, HostStat* out);

  // The store's file services on DOS paths, delegated to the host.
  [[nodiscard]] DosCode CreateFile(const Text& path, std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode OpenFile(const Text& path, OpenMode mode, bool exclusive,
                                 std::unique_ptr<File>* out) override;
  [[nodiscard]] DosCode DeleteFile(const Text& path) override;
  [[nodiscard]] DosCode RenameFile(const Text& from, const Text& to) override;
  // The host's sync of the directory at DOS path `path`.
  [[nodiscard]] DosCode SyncDirectory(const Text& path) override;
  // The host's lock file at DOS path `path` (see Host::OpenLockFile).
  [[nodiscard]] DosCode OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out);

 private:
  struct DriveState;
  struct Resolved;
  struct DirectoryTable;

  void SetUpDrives();
  // The drives from ZEVDRIVES, or from the host's own letters.
  void MapDrivesOfEnvironment(const std::vector<Text>& environment);
  void TakeSystemDrives();
  void PlaceOnHostCurrentDirectory();
  int DriveIndexOf(char letter) const;
  int OwnerOf(const Text& hostPath, size_t* rootLength) const;
  bool IsOtherDriveRoot(int drive, std::string_view hostDir, std::string_view name) const;
  // Resolves a DOS path. With `wantParent` a missing last component is not an
  // error: the result names its directory and the name as written.
  [[nodiscard]] DosCode Resolve(const Text& path, bool wantParent, Resolved* out);
  [[nodiscard]] DosCode MatchComponent(int drive, const Text& hostDir, const Text& component,
                                       Text* name, EntryType* ownType);
  std::shared_ptr<DirectoryTable> TableOf(const Text& hostDir);
  void IndexTable(DirectoryTable& table);
  void ForgetTable(const Text& hostDir);
  Text AliasOf(const Text& hostDir, const Text& name);
  // Whether the listing of `hostDir` holds `name` byte for byte.
  bool ListsExactly(const Text& hostDir, const Text& name);
  Text HostPathOfParts(int drive, const std::vector<Text>& parts) const;
  // The host path of the drive's current directory, built once per change.
  const Text& DriveHostPath(int drive);
  Text DosForm(int drive, const std::vector<Text>& parts, bool shortForm);
  void SelectDrive(int drive);
  // Changes the host into `hostPath`, and when a symbolic link in its last
  // place is refused, into the directory it leads to.
  [[nodiscard]] DosCode ChangeHostThroughLinks(const Text& hostPath);
  [[nodiscard]] DosCode ChangeDirectoryOfDrive(const Text& path, bool longLimit, bool throughLinks);
  [[nodiscard]] DosCode ReturnToUnnameable(int drive);
  // A walk's step (one name down, or ".." up) taken without resolving the
  // path: its code, or nothing when the step does not apply or the name
  // must be resolved whole.
  [[nodiscard]] std::optional<DosCode> ChangeDirectoryStep(const Text& path, bool throughLinks);
  [[nodiscard]] DosCode MakeDirectoryChecked(const Text& path, bool dosNames);
  [[nodiscard]] DosCode RemoveDirectoryChecked(const Text& path, bool longLimit);
  [[nodiscard]] DosCode PathName(bool keepSubst, const Text& path, bool shortForm, Text* out);
  [[nodiscard]] DosCode ResolveFileForCreate(const Text& path, Resolved* out);
  // The held directory when `path` lies in it, with `*name` its last name;
  // else null.
  FilesDirectory* HeldFor(const Text& path, Text* name);
  void SyncHostDirectory();

  Host& host_;
  // The directory HoldFilesDirectory holds, and its DOS path as written.
  std::unique_ptr<FilesDirectory> held_;
  Text heldDir_;
  bool driveMapValid_ = true;
  DosCode driveMapCode_ = kDosOk;
  Text driveMapWhat_;
  bool longNames_ = true;
  CaseMapTable caseMap_;
  std::vector<DriveMapping> drives_;
  std::unique_ptr<std::array<DriveState, 26>> state_;
  int current_ = 2;  // index of the current drive (0 is A)
  SystemDirectoryTest systemTest_;
  // The directory listings kept, most recently used first, and where each
  // host directory's is.
  using TableList = std::list<std::shared_ptr<DirectoryTable>>;
  TableList tables_;
  std::unordered_map<Text, TableList::iterator> tableIndex_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DOS_H_
