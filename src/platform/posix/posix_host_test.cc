// The POSIX host's own facts: the mount table as parsed from mountinfo, the
// DOS codes of host errors, and what the running system reports.
#include "platform/posix/posix_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_testutil.h"

namespace zev::platform {
namespace {

TEST(PosixHostTest, MountInfoLinesBecomeMountEntries) {
  const char* text =
      "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
      "25 22 0:21 / /proc rw,nosuid - proc proc rw\n"
      "40 22 8:17 / /media/usb\\040stick rw shared:9 master:2 - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "41 22 0:50 / /mnt/share rw - cifs //server/share\\134x rw";
  std::vector<MountEntry> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 4u);
  struct Case {
    const char* point;
    const char* type;
    uint32_t major, minor;
    const char* source;
  } cases[] = {
      {"/", "ext4", 259, 2, "/dev/nvme0n1p2"},
      {"/proc", "proc", 0, 21, "proc"},
      {"/media/usb stick", "vfat", 8, 17, "/dev/sdb1"},  // optional fields skipped
      {"/mnt/share", "cifs", 0, 50, "//server/share\\x"},
  };
  for (size_t i = 0; i < mounts.size(); ++i) {
    EXPECT_EQ(mounts[i].mountPoint, cases[i].point);
    EXPECT_EQ(mounts[i].fsType, cases[i].type);
    EXPECT_EQ(mounts[i].major, cases[i].major);
    EXPECT_EQ(mounts[i].minor, cases[i].minor);
    EXPECT_EQ(mounts[i].source, cases[i].source);
    EXPECT_EQ(mounts[i].root, "/");
  }
  // The root of a bind mount (or a subvolume) is the directory it shows.
  mounts = ParseMountInfo("50 22 8:1 /srv/data\\040x /mnt/view rw - ext4 /dev/sda1 rw\n");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].root, "/srv/data x");
}

// A deleted current directory cannot be named: the host says so, tells the
// path it had, and changes back to it when asked (never to a new directory
// made under the same name).
TEST(PosixHostTest, ADeletedCurrentDirectoryIsAnErrorAndCanBeReturnedTo) {
  TempTree tree;
  tree.MakeDirectory("gone");
  PosixHost host;
  Text start;
  ASSERT_EQ(host.ReadCurrentDirectory(&start), kDosOk);
  ASSERT_EQ(host.ChangeDirectory(tree.Path("gone")), kDosOk);
  ASSERT_EQ(host.RemoveDirectory(tree.Path("gone")), kDosOk);
  Text out;
  EXPECT_EQ(host.ReadCurrentDirectory(&out), kDosFileNotFound);
  EXPECT_EQ(out, tree.Path("gone"));
  tree.MakeDirectory("gone");  // another directory under the old name
  ASSERT_EQ(host.ChangeDirectory(tree.Root()), kDosOk);
  EXPECT_EQ(host.ReturnToUnnamedDirectory(), kDosOk);
  EXPECT_EQ(host.ReadCurrentDirectory(&out), kDosFileNotFound) << "back in the deleted one";
  ASSERT_EQ(host.ChangeDirectory(start), kDosOk);
  PosixHost fresh;
  EXPECT_EQ(fresh.ReturnToUnnamedDirectory(), kDosPathNotFound) << "none was met";
}

// ENOENT is the one error here whose code depends on the path, so its two rows point into a real
// directory tree; the other rows pass an empty path.
TEST(PosixHostTest, HostErrorsBecomeDosCodes) {
  TempTree tree;
  // Only "dir" is made. That leaves "dir/missing" with an existing parent and "nodir/missing"
  // without one, which separates file-not-found from path-not-found.
  tree.MakeDirectory("dir");
  struct Case {
    int error;
    Text path;
    DosCode code;
  } cases[] = {
      {ENOENT, tree.Path("dir/missing"), kDosFileNotFound},
      {ENOENT, tree.Path("nodir/missing"), kDosPathNotFound},
      {ENOTDIR, "", kDosPathNotFound},
      {EMFILE, "", kDosTooManyOpenFiles},
      {ENFILE, "", kDosTooManyOpenFiles},
      {EBADF, "", kDosInvalidHandle},
      {EACCES, "", kDosAccessDenied},
      {EPERM, "", kDosAccessDenied},
      {EEXIST, "", kDosAccessDenied},
      {ENOTEMPTY, "", kDosAccessDenied},
      {EBUSY, "", kDosAccessDenied},
      {EWOULDBLOCK, "", kDosSharingViolation},
      {EIO, "", kDosDriveNotReady},
      {ENOMEDIUM, "", kDosDriveNotReady},
      {EXDEV, "", kDosNotSameDevice},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeOfErrno(c.error, c.path), c.code) << c.error;
}

TEST(PosixHostTest, TheRunningSystemAnswers) {
  PosixHost host;
  std::vector<MountEntry> mounts;
  ASSERT_EQ(host.ReadMounts(&mounts), kDosOk);
  ASSERT_FALSE(mounts.empty());
  EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(),
                          [](const MountEntry& m) { return m.mountPoint == "/"; }));
  Text executable;
  ASSERT_EQ(host.ReadExecutablePath(&executable), kDosOk);
  EXPECT_EQ(executable[0], '/');
  Text cwd;
  EXPECT_EQ(host.ReadCurrentDirectory(&cwd), kDosOk);
  EXPECT_FALSE(cwd.empty());
  bool removable = true;
  EXPECT_EQ(host.ReadRemovable(0, 0, &removable), kDosOk);
  EXPECT_FALSE(removable) << "no such device is removable";
  LocaleFacts locale = host.Locale();
  EXPECT_TRUE(locale.hasCaseMap);
  if (locale.utf8) {
    for (int i = 0; i < 38; ++i) EXPECT_EQ(locale.upper[i], 128 + i) << "bytes map to themselves";
  }
}

}  // namespace
}  // namespace zev::platform
