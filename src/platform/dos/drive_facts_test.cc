/*
 * Checks how a file system type, a mount table and a drive map become the DOS class of a drive
 * letter. The first tests call KindOfFileSystem, FactsOfFileSystem and MountHolding directly with
 * tables of cases; the fixture's tests go through FactsOfDrive on an in-memory host. FactsOfDrive
 * leaves cdromExtensionsPresent to its caller, so the facts pass through ClassOf, which fills that
 * flag in before ClassifyDrive turns them into the class number compared here.
 */
#include "platform/dos/drive_facts.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

// FactsOfDrive on a host whose facts can be read.
DriveFacts FactsOn(char letter, const std::vector<DriveMapping>& drives, MemoryHost& host) {
  // The table is read anew for each call, so a mount counts as soon as a test has added it to the
  // host.
  std::vector<MountEntry> mounts;
  EXPECT_EQ(host.ReadMounts(&mounts), kDosOk);
  DriveFacts facts;
  RemovableTest removable = [&host](uint32_t major, uint32_t minor, bool* out) {
    return host.ReadRemovable(major, minor, out);
  };
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns DriveFacts.
  EXPECT_EQ(FactsOfDrive(letter, drives, mounts, host, removable, &facts), kDosOk);
  return facts;
}

// A CD-ROM letter implies the extensions, so one classified alone gives 12 and not 10. Passing
// extensions as true stands for a CD-ROM elsewhere in the map, which must not change the class of
// other letters.
int ClassOf(char letter, const DriveFacts& facts, bool extensions = false) {
  DriveFacts f = facts;
  f.cdromExtensionsPresent = extensions || f.cdromLetter;
  return static_cast<int>(ClassifyDrive(letter, f));
}

// Names match exactly and with case: "EXT4" and the empty name are unknown. The part after "fuse."
// counts, as fuse.sshfs is a network type while fuseblk is a disk.
TEST(DriveFactsTest, FileSystemTypesFallIntoTheirKinds) {
  struct {
    const char* type;
    FileSystemKind kind;
  } cases[] = {
      {"iso9660", FileSystemKind::kCdrom},      {"udf", FileSystemKind::kCdrom},
      {"nfs", FileSystemKind::kNetwork},        {"nfs4", FileSystemKind::kNetwork},
      {"cifs", FileSystemKind::kNetwork},       {"smb3", FileSystemKind::kNetwork},
      {"9p", FileSystemKind::kNetwork},         {"ceph", FileSystemKind::kNetwork},
      {"afs", FileSystemKind::kNetwork},        {"glusterfs", FileSystemKind::kNetwork},
      {"fuse.sshfs", FileSystemKind::kNetwork}, {"fuse.rclone", FileSystemKind::kNetwork},
      {"fuse.s3fs", FileSystemKind::kNetwork},  {"fuse.davfs2", FileSystemKind::kNetwork},
      {"tmpfs", FileSystemKind::kRamDisk},      {"ramfs", FileSystemKind::kRamDisk},
      {"proc", FileSystemKind::kPseudo},        {"sysfs", FileSystemKind::kPseudo},
      {"devtmpfs", FileSystemKind::kPseudo},    {"devpts", FileSystemKind::kPseudo},
      {"cgroup", FileSystemKind::kPseudo},      {"cgroup2", FileSystemKind::kPseudo},
      {"debugfs", FileSystemKind::kPseudo},     {"tracefs", FileSystemKind::kPseudo},
      {"securityfs", FileSystemKind::kPseudo},  {"pstore", FileSystemKind::kPseudo},
      {"bpf", FileSystemKind::kPseudo},         {"mqueue", FileSystemKind::kPseudo},
      {"hugetlbfs", FileSystemKind::kPseudo},   {"configfs", FileSystemKind::kPseudo},
      {"fusectl", FileSystemKind::kPseudo},     {"binfmt_misc", FileSystemKind::kPseudo},
      {"autofs", FileSystemKind::kPseudo},      {"efivarfs", FileSystemKind::kPseudo},
      {"ext2", FileSystemKind::kDisk},          {"ext3", FileSystemKind::kDisk},
      {"ext4", FileSystemKind::kDisk},          {"xfs", FileSystemKind::kDisk},
      {"btrfs", FileSystemKind::kDisk},         {"zfs", FileSystemKind::kDisk},
      {"f2fs", FileSystemKind::kDisk},          {"vfat", FileSystemKind::kDisk},
      {"exfat", FileSystemKind::kDisk},         {"ntfs", FileSystemKind::kDisk},
      {"ntfs3", FileSystemKind::kDisk},         {"fuseblk", FileSystemKind::kDisk},
      {"overlay", FileSystemKind::kDisk},       {"weirdfs", FileSystemKind::kUnknown},
      {"", FileSystemKind::kUnknown},           {"EXT4", FileSystemKind::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(KindOfFileSystem(c.type)), static_cast<int>(c.kind)) << c.type;
  }
}

// The removable flag matters to a disk, which goes from 6 to 4, but not to a RAM disk, which stays
// 7 with it set.
TEST(DriveFactsTest, EachKindClassifiesAsItsDriveClass) {
  struct {
    FileSystemKind kind;
    bool removable;
    int expected;
  } cases[] = {
      {FileSystemKind::kCdrom, false, 12},  {FileSystemKind::kNetwork, false, 11},
      {FileSystemKind::kRamDisk, false, 7}, {FileSystemKind::kPseudo, false, 9},
      {FileSystemKind::kDisk, false, 6},    {FileSystemKind::kDisk, true, 4},
      {FileSystemKind::kUnknown, false, 9}, {FileSystemKind::kRamDisk, true, 7},
  };
  for (const auto& c : cases) {
    // The letter itself must not sway the class: a fixed disk at A is still 6 and not a diskette,
    // and a lower-case letter works like a capital.
    for (char letter : {'A', 'C', 'q', 'Z'}) {
      DriveFacts f = FactsOfFileSystem(letter, c.kind, c.removable);
      EXPECT_EQ(ClassOf(letter, f), c.expected)
          << static_cast<int>(c.kind) << " removable " << c.removable << " " << letter;
    }
  }
  // A CD-ROM letter is a CD-ROM drive only when the extensions are present.
  EXPECT_EQ(
      static_cast<int>(ClassifyDrive('E', FactsOfFileSystem('E', FileSystemKind::kCdrom, false))),
      10);
}

// /mnt/data2 belongs to the root mount: /mnt/data is a leading part of its text but ends inside a
// component, and /mnt/data2x is longer than the path. At /mnt/data the later entry wins, so tmpfs
// hides xfs.
TEST(DriveFactsTest, MountHoldingTakesTheLongestWholeComponentPrefix) {
  std::vector<MountEntry> mounts = {
      {"/", "ext4", 254, 0, "/dev/vda"},
      {"/proc", "proc", 0, 21, "proc"},
      {"/mnt/data", "xfs", 8, 1, "/dev/sda1"},
      {"/mnt/data", "tmpfs", 0, 40, "tmpfs"},  // mounted over the xfs
      {"/mnt/data2x", "nfs", 0, 50, "srv:/x"},
  };
  struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "ext4"},
      {"/home/user", "ext4"},
      {"/proc", "proc"},
      {"/proc/1/fd", "proc"},
      {"/procx", "ext4"},
      {"/mnt/data", "tmpfs"},
      {"/mnt/data/a", "tmpfs"},
      {"/mnt/data2", "ext4"},
      {"/mnt/data2x/y", "nfs"},
  };
  for (const auto& c : cases) {
    const MountEntry* m = MountHolding(mounts, c.path);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->fsType, c.type) << c.path;
  }
  // With no mount at "/" to catch the rest, a path outside the listed mount points has no holder.
  EXPECT_EQ(MountHolding({{"/proc", "proc", 0, 21, "proc"}}, "/home"), nullptr);
}

// One host with a mount for each kind of drive, and a map whose letters reach them; /disk and
// /disk/sub have no mount of their own and so lie on the root's ext4.
class DriveFactsOfDriveTest : public ::testing::Test {
 protected:
  DriveFactsOfDriveTest() {
    for (const char* d :
         {"/disk", "/disk/sub", "/usb", "/ram", "/cd", "/net", "/proc", "/odd", "/bind"}) {
      host.AddDirectory(d);
    }
    host.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
    host.AddMount({"/usb", "vfat", 8, 17, "/dev/sdb1"});
    host.AddMount({"/ram", "tmpfs", 0, 40, "tmpfs"});
    host.AddMount({"/cd", "iso9660", 11, 0, "/dev/sr0"});
    host.AddMount({"/net", "nfs4", 0, 60, "srv:/"});
    host.AddMount({"/proc", "proc", 0, 21, "proc"});
    host.AddMount({"/odd", "weirdfs", 0, 70, "odd"});
    // The flag is kept by device number, so it reaches drive D through the 8:17 of the /usb mount.
    host.SetRemovable(8, 17, true);
    drives = {
        {'C', "/disk", false}, {'D', "/usb", false}, {'E', "/cd", false},
        {'F', "/net", false},  {'G', "/ram", false}, {'H', "/disk", false},
        {'I', "/proc", false}, {'J', "/odd", false}, {'K', "/disk/sub", false},
        {'Z', "/", true},
    };
  }

  // E is a CD-ROM in this map, so the extensions count as present for the other letters too.
  int Class(char letter) {
    DriveFacts f = FactsOn(letter, drives, host);
    return ClassOf(letter, f, /*extensions=*/true);
  }

  MemoryHost host;
  std::vector<DriveMapping> drives;
};

// H loses to C because both map /disk, while K keeps class 6 although its root lies inside C's:
// only an equal root makes an alias. '[' follows 'Z' in ASCII and checks the upper edge of the
// letter range.
TEST_F(DriveFactsOfDriveTest, ClassesFollowTheFileSystemOfEachRoot) {
  struct {
    char letter;
    int expected;
  } cases[] = {
      {'C', 6},   // fixed ext4
      {'c', 6},   // any case
      {'D', 4},   // removable vfat: a diskette of no listed size
      {'E', 12},  // iso9660
      {'F', 11},  // nfs4
      {'G', 7},   // tmpfs: a RAM disk
      {'H', 8},   // same root as C
      {'I', 9},   // proc
      {'J', 9},   // unknown type
      {'K', 6},   // a directory inside C's tree is a drive of its own
      {'Z', 8},   // maps the host root only because no letter did
      {'B', 10},  // no drive
      {'1', 10}, {'[', 10},
  };
  for (const auto& c : cases) EXPECT_EQ(Class(c.letter), c.expected) << c.letter;
}

TEST_F(DriveFactsOfDriveTest, ABindMountOfALowerRootIsAnAlias) {
  // /bind shows the same directory as /disk (same device and inode).
  MemoryHost other;
  // The two roots differ as text, so comparing path strings alone could not give D the alias class
  // 8.
  other.AddDirectory("/disk");
  other.AddSymlink("/bind", "/disk");  // Stat follows it to the same directory
  other.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
  std::vector<DriveMapping> map = {{'C', "/disk", false}, {'D', "/bind", false}};
  EXPECT_EQ(ClassOf('D', FactsOn('D', map, other)), 8);
  EXPECT_EQ(ClassOf('C', FactsOn('C', map, other)), 6);
}

// The rule looks at the letters present, not at C: with no C in the map, D is the lowest letter on
// /disk and remains a fixed disk.
TEST_F(DriveFactsOfDriveTest, TheHigherOfTwoLettersOnOneRootIsTheAlias) {
  std::vector<DriveMapping> map = {{'D', "/disk", false}, {'E', "/disk", false}};
  EXPECT_EQ(ClassOf('D', FactsOn('D', map, host)), 6);
  EXPECT_EQ(ClassOf('E', FactsOn('E', map, host)), 8);
}

}  // namespace
}  // namespace zev::platform
