#include "platform/dos/drive_facts.h"

#include <string_view>

namespace zev::platform {
namespace {

constexpr std::string_view kCdromTypes[] = {"iso9660", "udf"};
constexpr std::string_view kNetworkTypes[] = {
    "nfs",  "nfs4", "cifs",      "smb3",       "smbfs",       "ncpfs",     "9p",
    "ceph", "afs",  "glusterfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2",
};
constexpr std::string_view kRamDiskTypes[] = {"tmpfs", "ramfs"};
constexpr std::string_view kPseudoTypes[] = {
    "proc",        "sysfs",   "devtmpfs",  "devpts",      "cgroup",
    "cgroup2",     "debugfs", "tracefs",   "securityfs",  "pstore",
    "bpf",         "mqueue",  "hugetlbfs", "configfs",    "fusectl",
    "binfmt_misc", "autofs",  "efivarfs",  "nsfs",        "rpc_pipefs",
    "selinuxfs",   "rootfs",  "nfsd",      "fuse.portal", "fuse.gvfsd-fuse",
};
// Block-device file systems (and overlays of them): the disks of this system.
constexpr std::string_view kDiskTypes[] = {
    "ext2",  "ext3",    "ext4",   "xfs",      "btrfs",   "zfs",     "f2fs",     "vfat",
    "msdos", "exfat",   "ntfs",   "ntfs3",    "fuseblk", "overlay", "jfs",      "reiserfs",
    "hfs",   "hfsplus", "nilfs2", "bcachefs", "ufs",     "minix",   "squashfs", "erofs",
};

template <size_t N>
bool Listed(const std::string_view (&list)[N], const Text& type) {
  for (std::string_view t : list) {
    if (t == type) return true;
  }
  return false;
}

int LetterIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper - 'A';
}

// True when `prefix` is `path` or one of its ancestors, in whole components.
bool IsPathPrefix(const Text& prefix, const Text& path) {
  if (prefix == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// True when two host directories are the same directory (a bind mount shows
// one directory under two paths).
bool SameDirectory(Host& host, const Text& a, const Text& b) {
  if (a == b) return true;
  HostStat sa, sb;
  if (host.Stat(a, &sa) != kDosOk || host.Stat(b, &sb) != kDosOk) return false;
  return sa.dev == sb.dev && sa.ino == sb.ino;
}

// A parameter block that claims to belong to drive `owner`.
DriveFacts AliasFacts(int owner) {
  DriveFacts f;
  f.parameterBlockPresent = true;
  f.driveNumber = static_cast<uint8_t>(owner);
  f.fatCount = 2;
  f.mediaDescriptor = 0xF8;
  return f;
}

}  // namespace

FileSystemKind KindOfFileSystem(const Text& fsType) {
  if (Listed(kCdromTypes, fsType)) return FileSystemKind::kCdrom;
  if (Listed(kNetworkTypes, fsType)) return FileSystemKind::kNetwork;
  if (Listed(kRamDiskTypes, fsType)) return FileSystemKind::kRamDisk;
  if (Listed(kPseudoTypes, fsType)) return FileSystemKind::kPseudo;
  if (Listed(kDiskTypes, fsType)) return FileSystemKind::kDisk;
  return FileSystemKind::kUnknown;
}

const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const Text& hostPath) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    if (!IsPathPrefix(m.mountPoint, hostPath)) continue;
    // `>=`: of two mounts at the same point the later one covers the other.
    if (best == nullptr || m.mountPoint.size() >= best->mountPoint.size()) best = &m;
  }
  return best;
}

DriveFacts FactsOfFileSystem(char letter, FileSystemKind kind, bool removable) {
  DriveFacts f;
  uint8_t own = static_cast<uint8_t>(LetterIndex(letter));
  switch (kind) {
    case FileSystemKind::kCdrom:
      // The CD-ROM extensions' drives have no parameter block of DOS's.
      f.cdromLetter = true;
      return f;
    case FileSystemKind::kNetwork:
      f.netWareFlags = 0x01;
      return f;
    default:
      break;
  }
  f.parameterBlockPresent = true;
  f.driveNumber = own;
  f.fatCount = 2;
  f.sectorsPerFat = 3;
  switch (kind) {
    case FileSystemKind::kRamDisk:
      f.fatCount = 1;
      f.mediaDescriptor = 0xF8;
      break;
    case FileSystemKind::kDisk:
      // A removable disk is a diskette of no listed size; a fixed one a hard disk.
      f.mediaDescriptor = removable ? 0xF9 : 0xF8;
      f.highestCluster = 0;
      break;
    default:
      // A media descriptor no rule knows: unrecognised.
      f.mediaDescriptor = 0x00;
      break;
  }
  return f;
}

DriveFacts FactsOfSystemDrive(char letter, SystemDriveKind kind) {
  switch (kind) {
    case SystemDriveKind::kSubstituted:
      // The block of the drive behind the substitution: another letter's.
      return AliasFacts((LetterIndex(letter) + 1) % 26);
    case SystemDriveKind::kFixed:
      return FactsOfFileSystem(letter, FileSystemKind::kDisk, false);
    case SystemDriveKind::kRemovable:
      return FactsOfFileSystem(letter, FileSystemKind::kDisk, true);
    case SystemDriveKind::kCdrom:
      return FactsOfFileSystem(letter, FileSystemKind::kCdrom, false);
    case SystemDriveKind::kRemote:
      return FactsOfFileSystem(letter, FileSystemKind::kNetwork, false);
    case SystemDriveKind::kRamDisk:
      return FactsOfFileSystem(letter, FileSystemKind::kRamDisk, false);
    case SystemDriveKind::kNoRootDirectory:
      // No volume behind the letter: no parameter block, no drive.
      return DriveFacts{};
    case SystemDriveKind::kUnknown:
      break;
  }
  return FactsOfFileSystem(letter, FileSystemKind::kUnknown, false);
}

bool IsBindMount(const std::vector<MountEntry>& mounts, size_t index) {
  const MountEntry& m = mounts[index];
  if (m.root == "/" || m.root.empty()) return false;
  for (size_t k = 0; k < mounts.size(); ++k) {
    const MountEntry& o = mounts[k];
    if (k == index || o.major != m.major || o.minor != m.minor) continue;
    if (o.root == m.root ? k < index : IsPathPrefix(o.root, m.root)) return true;
  }
  return false;
}

DosCode FactsOfDrive(char letter, const std::vector<DriveMapping>& drives,
                     const std::vector<MountEntry>& mounts, Host& host,
                     const RemovableTest& removableTest, DriveFacts* out) {
  *out = DriveFacts{};
  if (!IsDriveLetter(letter)) return kDosOk;
  int i = LetterIndex(letter);
  const DriveMapping* mine = nullptr;
  for (const DriveMapping& d : drives) {
    if (LetterIndex(d.letter) == i) mine = &d;
  }
  if (mine == nullptr) return kDosOk;

  if (mine->substituted) {
    // The host root belongs to no drive of the map: DOS would answer with
    // the block of the drive behind the substitution, never this letter's.
    int owner = (i + 1) % 26;
    for (const DriveMapping& d : drives) {
      if (LetterIndex(d.letter) != i) {
        owner = LetterIndex(d.letter);
        break;
      }
    }
    *out = AliasFacts(owner);
    return kDosOk;
  }
  // The system's own letter: what the system says it is (never another
  // letter's root, which only SUBST makes).
  if (mine->systemKind) {
    *out = FactsOfSystemDrive(letter, *mine->systemKind);
    return kDosOk;
  }
  for (const DriveMapping& d : drives) {
    int j = LetterIndex(d.letter);
    if (j < i && SameDirectory(host, d.hostRoot, mine->hostRoot)) {
      *out = AliasFacts(j);
      return kDosOk;
    }
  }

  const MountEntry* m = MountHolding(mounts, mine->hostRoot);
  FileSystemKind kind = m ? KindOfFileSystem(m->fsType) : FileSystemKind::kUnknown;
  bool removable = false;
  if (kind == FileSystemKind::kDisk) {
    if (DosCode code = removableTest(m->major, m->minor, &removable)) return code;
  }
  *out = FactsOfFileSystem(letter, kind, removable);
  return kDosOk;
}

}  // namespace zev::platform
