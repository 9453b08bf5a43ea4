// The POSIX host's lookups from the descriptors of the directories it changed
// into: they must give what a lookup of the whole path gives, move the
// process's directory where chdir of the path would, and stop reaching a
// directory under a name it no longer has.
#include "platform/posix/directory_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/host_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    for (const char* dir : {"a/b/c", "a/sib", "other/deep", "target/inside"}) {
      tree_.MakeDirectory(dir);
    }
    tree_.WriteFile("a/b/file.txt", "x");
    fs::create_directory_symlink(tree_.Path("target"), tree_.Path("a/b/link"));
    fs::create_symlink(tree_.Path("a/b/missing"), tree_.Path("a/b/dangling"));
  }
  void TearDown() override { fs::current_path(saved_); }

  static Text Real(const Text& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? Text(buf) : Text();
  }
  std::vector<Text> Names(const Text& path) {
    std::vector<HostEntry> entries;
    EXPECT_EQ(host_.ListDirectory(path, &entries), kDosOk) << path;
    std::vector<Text> names;
    for (const HostEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path saved_;
  TempTree tree_;
  PosixHost host_;
};

TEST_F(DirectoryHandlesTest,
       TheProcessDirectoryGoesWhereChdirOfTheWholePathTakesItButNotThroughAFinalLink) {
  Text deep = tree_.Path("other/deep");
  for (int i = 0; i < 60; ++i) deep += "/d";  // more levels than the chain holds
  ASSERT_TRUE(fs::create_directories(deep));
  struct Case {
    Text path;
    DosCode code;
  } cases[] = {
      {tree_.Path("a"), kDosOk},
      {tree_.Path("a/b"), kDosOk},
      {tree_.Path("a/b/c"), kDosOk},
      {tree_.Path("a"), kDosOk},  // back up to a held directory
      {tree_.Path("a/sib"), kDosOk},
      {tree_.Path("a/b/link/inside"), kDosOk},  // through a link, from a held directory
      {tree_.Path("a/b/file.txt"), kDosPathNotFound},
      {tree_.Path("a/b/nothing"), kDosFileNotFound},
      // A link in the last place is never entered (the DOS view lists it as
      // a file): a directory swapped for one is not reached through it.
      {tree_.Path("a/b/dangling"), kDosPathNotFound},
      {tree_.Path("a/b/link"), kDosPathNotFound},
      {tree_.Path("a/b/"), kDosOk},  // forms the chain does not hold
      {tree_.Path("a//b/c"), kDosOk},
      {tree_.Path("a/b/c/../../sib"), kDosOk},
      {deep, kDosOk},
      {tree_.Path("other/deep/d"), kDosOk},  // above what the chain still holds
      {deep, kDosOk},
      {tree_.Path("other"), kDosOk},
      {"/", kDosOk},
      {tree_.Path("a/b/c"), kDosOk},
  };
  Text expected = host_.CurrentDirectory();
  for (const Case& c : cases) {
    EXPECT_EQ(host_.ChangeDirectory(c.path), c.code) << c.path;
    if (c.code == kDosOk) expected = Real(c.path);
    EXPECT_EQ(host_.CurrentDirectory(), expected) << c.path;
  }
}

TEST_F(DirectoryHandlesTest, LookupsBelowTheCurrentDirectoryGiveWhatTheWholePathGives) {
  Text b = tree_.Path("a/b");
  ASSERT_EQ(host_.ChangeDirectory(tree_.Path("a")), kDosOk);
  ASSERT_EQ(host_.ChangeDirectory(b), kDosOk);
  HostStat st;
  ASSERT_EQ(host_.Lstat(b + "/link", &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kSymlink) << "a final link is not followed";
  ASSERT_EQ(host_.Stat(b + "/link", &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  ASSERT_EQ(host_.Lstat(b, &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  EXPECT_EQ(host_.Stat(b + "/dangling", &st), kDosFileNotFound);
  EXPECT_EQ(host_.Stat(b + "/nodir/x", &st), kDosPathNotFound);
  EXPECT_TRUE(host_.CanEnter(b + "/c"));
  EXPECT_FALSE(host_.CanEnter(b + "/file.txt"));

  std::vector<Text> names{"c", "dangling", "file.txt", "link"};
  EXPECT_EQ(Names(b), names);
  HostStat listed;
  std::vector<HostEntry> entries;
  ASSERT_EQ(host_.ListDirectoryAndStat(b, &entries, &listed), kDosOk);
  ASSERT_EQ(host_.Stat(b, &st), kDosOk);
  EXPECT_EQ(listed.ino, st.ino);
  EXPECT_EQ(listed.mtimeNs, st.mtimeNs);
  // Listed again through the same descriptor: from the start, as it is now.
  tree_.WriteFile("a/b/new.txt", "y");
  names.push_back("new.txt");
  EXPECT_EQ(Names(b), names);
  EXPECT_EQ(Names(b), names);
  EXPECT_EQ(host_.ListDirectory(b + "/link", &entries), kDosPathNotFound)
      << "a link in the last place is not listed through";
  EXPECT_EQ(host_.ListDirectory(b + "/file.txt", &entries), kDosPathNotFound);
}

TEST_F(DirectoryHandlesTest, ADirectoryRenamedOrRemovedIsNotReachedByItsOldName) {
  ASSERT_EQ(host_.ChangeDirectory(tree_.Path("a")), kDosOk);
  ASSERT_EQ(host_.ChangeDirectory(tree_.Path("a/b")), kDosOk);
  ASSERT_EQ(host_.RenameFile(tree_.Path("a"), tree_.Path("renamed")), kDosOk);
  HostStat st;
  EXPECT_EQ(host_.Stat(tree_.Path("a/b/c"), &st), kDosPathNotFound);
  EXPECT_EQ(host_.ChangeDirectory(tree_.Path("a/b")), kDosPathNotFound);
  EXPECT_EQ(host_.Stat(tree_.Path("renamed/b/c"), &st), kDosOk);

  // Removed while current, then made anew: the new one is what the path names.
  Text gone = tree_.Path("renamed/b/c");
  ASSERT_EQ(host_.ChangeDirectory(gone), kDosOk);
  ASSERT_EQ(host_.RemoveDirectory(gone), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(gone), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(gone + "/fresh"), kDosOk);
  EXPECT_EQ(host_.Stat(gone + "/fresh", &st), kDosOk);
  EXPECT_EQ(Names(gone), std::vector<Text>{"fresh"});
  ASSERT_EQ(host_.ChangeDirectory(gone + "/fresh"), kDosOk);
  EXPECT_EQ(host_.CurrentDirectory(), Real(gone + "/fresh"));
}

TEST_F(DirectoryHandlesTest, WithoutAFreeDescriptorTheDirectoryIsStillChanged) {
  Text target = tree_.Path("a/b/c");
  ASSERT_EQ(host_.ChangeDirectory(tree_.Path("a/b")), kDosOk);
  EXPECT_EXIT(
      {
        // Every descriptor taken, as a process at its limit has them.
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        bool changed = host_.ChangeDirectory(target) == kDosOk;
        char buf[PATH_MAX];
        bool there = getcwd(buf, sizeof buf) != nullptr && Text(buf) == Real(target);
        _exit(changed && there ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With every descriptor taken the held ones are let go to open the next
// directory, never a chdir of its path: a link in the last place is still
// not entered, and with nothing to let go the change fails (4) in place.
TEST_F(DirectoryHandlesTest, WithoutAFreeDescriptorALinkIsNotEnteredAndNothingIsChangedByPath) {
  Text link = tree_.Path("a/b/link");
  Text plain = tree_.Path("a/b/c");
  ASSERT_EQ(host_.ChangeDirectory(tree_.Path("a/b")), kDosOk);
  EXPECT_EXIT(
      {
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        bool refused = host_.ChangeDirectory(link) == kDosPathNotFound;
        bool stayed = host_.CurrentDirectory() == Real(tree_.Path("a/b"));
        _exit(refused && stayed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        PosixHost fresh;  // holds no directory it could let go
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        bool refused = fresh.ChangeDirectory(plain) == kDosTooManyOpenFiles;
        bool stayed = fresh.CurrentDirectory() == Real(tree_.Path("a/b"));
        _exit(refused && stayed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zev::platform
