// DosServices over the real file system, on a temporary tree under the build
// directory: the behaviours that depend on the host (case-sensitive names,
// names no DOS path can hold, the process's current directory, FIFOs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/short_alias.h"
#include "platform/host_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets drives C and D mapped to two directories of its own temporary tree, with
// DosServices working through a real PosixHost. The environment and the process's directory are
// state of the whole process, so SetUp arranges both before it creates the services and TearDown
// moves the process back out of the tree.
class DosPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // The doubled backslash is C++ escaping: on the host this is one directory whose name contains
    // a backslash, not two levels.
    for (const char* dir :
         {"c/tools/bin", "c/Program Files", "c/back\\slash", "c/co:lon", "d/work"}) {
      tree_.MakeDirectory(dir);
    }
    tree_.WriteFile("c/tools/readme.txt", "hello\r\nworld");
    ASSERT_EQ(mkfifo(tree_.Path("c/tools/ZEV.DES").c_str(), 0600), 0);
    Text drives = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d");
    setenv("ZEVDRIVES", drives.c_str(), 1);
    unsetenv("ZEVLFN");
    // The services are created with the process inside C's tree, which is why the first test finds
    // C as the starting drive.
    fs::current_path(tree_.Path("c"));
    dos_ = std::make_unique<DosServices>(host_);
  }

  void TearDown() override {
    dos_.reset();
    fs::current_path(saved_);
    unsetenv("ZEVDRIVES");
  }

  // Drive 0 is the current drive, 3 is C and 4 is D. A failed query is reported here, and the text
  // returned may then be empty.
  Text Long(uint8_t drive = 0) {
    Text out;
    EXPECT_EQ(dos_->LongGetCurrentDirectory(drive, &out), kDosOk);
    return out;
  }

  fs::path saved_;
  TempTree tree_;
  PosixHost host_;
  std::unique_ptr<DosServices> dos_;
};

TEST_F(DosPosixTest, UpperCasedNamesAndAliasesReachTheHostDirectories) {
  ASSERT_TRUE(dos_->DriveMapValid());
  EXPECT_EQ(Long(), "C:\\") << "started on the drive of the process's directory";
  struct Case {
    Text path;
    Text reached;
  } cases[] = {
      {"C:\\TOOLS\\BIN", "C:\\tools\\bin"},
      {"C:\\" + GeneratedAlias("Program Files"), "C:\\Program Files"},
      {"D:\\WORK", "D:\\work"},
  };
  // The order matters: the last two cases leave C in Program Files and D in work, with D current,
  // and the checks after the loop build on that.
  for (const Case& c : cases) {
    ASSERT_EQ(dos_->ChangeDirectory(c.path), kDosOk) << c.path;
    EXPECT_EQ(Long(), c.reached);
  }
  EXPECT_EQ(fs::current_path(), fs::path(tree_.Path("d/work"))) << "the process follows";
  // A bare drive name returns to the directory C was last left in, not to its root, and takes the
  // process's directory along.
  EXPECT_EQ(dos_->ChangeDirectory("C:"), kDosOk);
  EXPECT_EQ(fs::current_path(), fs::path(tree_.Path("c/Program Files")));
  EXPECT_EQ(dos_->CurrentHostDirectory(), tree_.Path("c/Program Files"));
  EXPECT_EQ(dos_->ChangeDirectory("C:\\"), kDosOk);
  // On the host, the directory above C's root exists and could be entered, so the refusal has to
  // come from the drive mapping.
  EXPECT_EQ(dos_->ChangeDirectory(".."), kDosPathNotFound) << "no path leaves its drive's root";
  EXPECT_EQ(Long(), "C:\\");
}

TEST_F(DosPosixTest, NamesNoDosPathCanHoldAreNeitherListedNorReachable) {
  EXPECT_NE(dos_->ChangeDirectory("C:\\co:lon"), kDosOk);
  EXPECT_NE(dos_->LongChangeDirectory("C:\\back\\slash"), kDosOk);
  SearchState search;
  std::vector<Text> names;
  // C's root holds four directories on the host. The two with a backslash or a colon in their
  // names must be missing from the results, and the comparison below also fixes the order of the
  // others.
  for (DosCode code = dos_->FindFirst("C:\\*.*", 0x13, &search); code == kDosOk;
       code = dos_->FindNext(&search)) {
    names.push_back(search.found.longName);
  }
  EXPECT_EQ(names, (std::vector<Text>{"Program Files", "tools"}));
}

TEST_F(DosPosixTest, QueriesOnAnotherDriveLeaveBothDrivesAsTheyWere) {
  ASSERT_EQ(dos_->ChangeDirectory("D:\\work"), kDosOk);
  ASSERT_EQ(dos_->ChangeDirectory("C:\\tools"), kDosOk);
  EXPECT_TRUE(dos_->DirectoryExists("D:\\WORK"));
  EXPECT_FALSE(dos_->DirectoryExists("D:\\nowhere"));
  EXPECT_EQ(dos_->CurrentDrive(), 3);
  EXPECT_EQ(Long(4), "D:\\work");
  EXPECT_EQ(Long(3), "C:\\tools");
  EXPECT_EQ(fs::current_path(), fs::path(tree_.Path("c/tools")));
  // The directory is empty and the process is in C's tree, so the host would have no such reason
  // to refuse. It is D's remembered directory that must block the removal, even while C is the
  // current drive.
  EXPECT_EQ(dos_->RemoveDirectory("D:\\work"), kDosAccessDenied) << "D's current directory";
  EXPECT_TRUE(fs::is_directory(tree_.Path("d/work")));
}

TEST_F(DosPosixTest, OnlyRegularFilesAreFilesAndFifosAreNeverRead) {
  EXPECT_TRUE(dos_->FileExists("C:\\TOOLS\\README.TXT"));
  EXPECT_FALSE(dos_->FileExists("C:\\TOOLS\\ZEV.DES")) << "a FIFO is not a file";
  EXPECT_FALSE(dos_->FileExists("C:\\TOOLS"));
  Text head;
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so the call must
  // also return instead of hanging the test.
  EXPECT_NE(dos_->ReadFileHead("C:\\TOOLS\\ZEV.DES", 256, &head), kDosOk);
  ASSERT_EQ(dos_->ReadFileHead("C:\\TOOLS\\README.TXT", 256, &head), kDosOk);
  EXPECT_EQ(head, "hello\r\nworld");
}

TEST_F(DosPosixTest, MakeAndRemoveDirectoryWorkOnTheHost) {
  ASSERT_EQ(dos_->LongMakeDirectory("C:\\tools\\New Dir"), kDosOk);
  EXPECT_TRUE(fs::is_directory(tree_.Path("c/tools/New Dir")));
  // A case-sensitive host would accept this as a second directory beside "New Dir", so the clash
  // has to be found by comparing names without regard to case.
  EXPECT_EQ(dos_->LongMakeDirectory("C:\\TOOLS\\new dir"), kDosAccessDenied)
      << "exists in any case";
  EXPECT_TRUE(dos_->DirectoryExists("C:\\TOOLS\\" + GeneratedAlias("New Dir")));
  // The upper-case spelling must lead to the directory stored as "New Dir"; the host check that
  // follows uses the stored spelling.
  EXPECT_EQ(dos_->LongRemoveDirectory("C:\\tools\\NEW DIR"), kDosOk);
  EXPECT_FALSE(fs::exists(tree_.Path("c/tools/New Dir")));
}

}  // namespace
}  // namespace zev::platform
