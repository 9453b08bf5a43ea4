// The private state of DosServices, shared by its units (dos_*.cc): each
// drive's root and current directory, resolved paths, and the cache of
// directory listings with their aliases.
#ifndef ZEV_PLATFORM_DOS_DOS_INTERNAL_H_
#define ZEV_PLATFORM_DOS_DOS_INTERNAL_H_

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dos_limits.h"
#include "platform/dos/dos.h"

namespace zev::platform {

// The longest a result of the long-name services may be.
inline constexpr size_t kMaxLongForm = 254;
// The most directory listings kept at a time.
inline constexpr size_t kMaxTables = 64;

struct DosServices::DriveState {
  bool present = false;
  bool substituted = false;
  Text hostRoot;  // canonical
  // A letter made by SUBST: the host path it stands for; else empty.
  Text substTarget;
  std::optional<SystemDriveKind> systemKind;
  // The other drives whose roots are longer than this one's: the only ones
  // that can be a root inside this drive (set by SetUpDrives).
  std::vector<int> longerRoots;
  // The current directory below the root, as host names: the drive's
  // current directory kept as a DOS path, not as a host directory.
  std::vector<Text> parts;
  // The drive stands in a directory that cannot be written as a DOS path (a
  // name on the way holds '\', ':' or a control character): `parts` are
  // its host names, and the DOS services answer kUnnameableDirectory for it.
  bool unnameable = false;
  // The host names of the directory the run started in when it could not
  // be named (changing to kUnnameableDirectory returns there); else empty.
  std::vector<Text> unnameableStart;
  // The run started in a directory the host cannot name at all (deleted, or
  // an ancestor unreadable): the drive is unnameable with no host names, and
  // the host changes back to it by Host::ReturnToUnnamedDirectory.
  bool unnamedStart = false;
  // HostPathOfParts of `parts`, when `hostPathKnown` (see DriveHostPath).
  Text hostPath;
  bool hostPathKnown = false;
};

struct DosServices::Resolved {
  int drive = 0;
  std::vector<Text> parts;  // host names below the drive's root
  Text hostPath;
  EntryType type = EntryType::kOther;  // of the target, links followed
  bool exists = true;                  // false: `lastName` is missing in `parts`
  Text lastName;
};

// One directory's listable names in byte order, with their aliases, and (once
// a name is matched by them) their upper-case forms. Kept while the
// directory's identity and change times stay.
struct DosServices::DirectoryTable {
  Text hostDir;
  bool listed = false;
  DosCode listCode = kDosOk;  // why it could not be listed
  HostStat stat;
  std::vector<HostEntry> entries;
  std::vector<Text> aliases;  // ShortAliases of the names
  // Built by IndexTable when a component is first matched in upper case or
  // by its alias; a walk that enters every directory by its exact name never
  // needs them.
  bool indexed = false;
  std::vector<Text> upper;  // UpperText of each name
  // The first entry (in byte order) of each upper-case form and alias.
  std::unordered_map<Text, size_t> byUpper;
  std::unordered_map<Text, size_t> byAlias;
};

// What GetCurrentDirectory answers after the drive letter and colon for a
// directory that cannot be named: a text no DOS path can be.
inline constexpr char kUnnameableDirectory[] = "\\:";
// What a host name that cannot be written as a DOS path becomes in the DOS
// form of a host path: a name no path can reach (not kUnnameableDirectory,
// so that it never takes a drive back to its unnameable directory).
inline constexpr char kUnreachableName[] = "::";

// The components of a DOS path after its drive, split at '\' and '/'.
std::vector<Text> DosComponents(std::string_view rest);

// The drive index (0 is A) of a letter, or -1: the letter is upper-cased by
// clearing bit 5, as DOS's select-disk does.
int DriveLetterIndex(char letter);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DOS_INTERNAL_H_
