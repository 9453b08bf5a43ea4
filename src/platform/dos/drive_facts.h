// The drive facts of this platform: what DOS would say about a drive letter
// (parameter block, CD-ROM letter, network flag), derived from the drive map
// and the host's mount table. The file system that holds a drive's root
// decides; a letter whose root is another letter's is an alias.
#ifndef ZEV_PLATFORM_DOS_DRIVE_FACTS_H_
#define ZEV_PLATFORM_DOS_DRIVE_FACTS_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive_class.h"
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

// The facts of the system's own drive `letter` of `kind` (a host with drive
// letters of its own): a substituted letter an alias (8); fixed 6;
// removable a diskette of no listed size (4, taken with /FLOPPY); CD-ROM a
// letter of the CD-ROM extensions (12, cdromExtensionsPresent left to the
// caller); remote a network drive (11); RAM disk a single-FAT drive (7); a
// letter with no root directory no drive (10); unknown unrecognised (9).
DriveFacts FactsOfSystemDrive(char letter, SystemDriveKind kind);

// Whether the block device major:minor is removable (see
// Host::ReadRemovable); a failure is the host's.
using RemovableTest = std::function<DosCode(uint32_t major, uint32_t minor, bool* out)>;

// The facts of `letter` given the drive map and the mount table: no drive
// (10), a substituted letter or one whose root is a lower letter's root
// (alias, 8), else the facts of the file system holding its root; a letter
// of the system's own (DriveMapping::systemKind) has FactsOfSystemDrive. Fails,
// with `*out` no drive, when `removable` fails for the root's device.
[[nodiscard]] DosCode FactsOfDrive(char letter, const std::vector<DriveMapping>& drives,
                                   const std::vector<MountEntry>& mounts, Host& host,
                                   const RemovableTest& removable, DriveFacts* out);

// Whether mounts[index] is a bind mount: its root is not "/" and another
// mount of the same device shows that root or a directory above it (the
// first of two that show the same root is not the bind). So a tree is
// walked once, while a subvolume mounted on its own (btrfs's /home, whose
// root is /@home and which no other mount shows) is walked as any mount.
bool IsBindMount(const std::vector<MountEntry>& mounts, size_t index);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DRIVE_FACTS_H_
