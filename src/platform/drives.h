// The questions the commands ask about drives: what class a letter's drive
// is, whether SCAN and MD may take it (DriveIsEligible), and which host
// directories carry the system attribute (mount points of file systems SCAN
// would not take). On this platform the drive facts come from the host's
// mount table: the file system that holds a drive's root decides its class.
// One object per run; it reads the mount table once, when first asked.
#ifndef ZEV_PLATFORM_DRIVES_H_
#define ZEV_PLATFORM_DRIVES_H_

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "platform/dos.h"
#include "platform/drive_class.h"
#include "platform/host.h"

namespace zev::platform {

// What kind of file system a mount's type names.
enum class FileSystemKind : uint8_t {
  kCdrom,    // iso9660, udf
  kNetwork,  // nfs, cifs, sshfs, ...
  kRamDisk,  // tmpfs, ramfs
  kPseudo,   // proc, sysfs, cgroup, ...
  kDisk,     // ext4, xfs, btrfs, vfat, overlay, ...
  kUnknown,
};

FileSystemKind KindOfFileSystem(const Text& fsType);

// The mount that holds `hostPath` (canonical): the one whose mount point is
// its longest prefix in whole components, the later one of two at the same
// point. Null when none does.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const Text& hostPath);

// The facts of drive `letter` whose root lies on a file system of `kind`
// (`removable`: its device is removable). Drive number, FAT count, media
// descriptor and the CD-ROM and network flags are set as DOS would report
// such a drive; cdromExtensionsPresent is left to the caller.
DriveFacts FactsOfFileSystem(char letter, FileSystemKind kind, bool removable);

// The facts of `letter` given the drive map and the mount table: no drive
// (10), a substituted letter or one whose root is a lower letter's root
// (alias, 8), else the facts of the file system holding its root.
DriveFacts FactsOfDrive(char letter, const std::vector<DriveMapping>& drives,
                        const std::vector<MountEntry>& mounts, Host& host);

class Drives {
 public:
  // Installs the system-attribute test into `dos`. Reads the option flags
  // from `settings` whenever asked, so they may be set after construction.
  Drives(DosServices& dos, const Settings& settings);
  ~Drives();
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  // The class of the drive `letter` (any case) stands for.
  DriveClass ClassifyDrive(char letter);
  // True when some drive's root lies on a CD-ROM file system.
  bool CdromExtensionsPresent();
  // True when the drive of `letter` (any case) is a CD-ROM drive.
  bool IsCdromDrive(char letter);

  // False, touching nothing, when ZEVREM (read afresh, upper-cased) holds the
  // letter or the drive's class is not taken with the run's options. Else
  // `*saved` := the drive's current directory (whole, so that it can be
  // restored); then the drive is made current at its root. False when that
  // fails (the drive may stay current); true otherwise.
  bool DriveIsEligible(char letter, Text* saved);

  // Whether host directory `hostPath` carries the system attribute: it is the
  // mount point of a file system that SCAN would not take as a drive with the
  // run's options (ZEVREM plays no part).
  bool IsSystemDirectory(const Text& hostPath);

 private:
  const std::vector<MountEntry>& Mounts();

  DosServices& dos_;
  const Settings& settings_;
  std::optional<std::vector<MountEntry>> mounts_;
  // Mount point -> index of the last mount at that point.
  std::unordered_map<Text, size_t> mountPoints_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DRIVES_H_
