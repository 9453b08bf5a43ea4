// Find-first/find-next and the file services of DosServices on DOS paths, on
// the in-memory host.
#include <gtest/gtest.h>

#include "platform/dos/dos_testutil.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {
namespace {

// Runs searches and file operations on DOS paths against a small in-memory tree. The fixture fills
// drive C with entries of different kinds; a test adds what else it needs, calls Start() and then
// works through DOS paths, at times looking at the host directly to confirm the effect. FindAll
// turns a FindFirst and FindNext sequence over one SearchState into a list of Found values, which
// can be compared whole and printed when a comparison fails.
struct Found {
  Text longName;
  Text shortName;
  uint8_t attributes;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  // Without the conversion to int the attribute byte would print as a character.
  return out << f.longName << "/" << f.shortName << "/" << int{f.attributes};
}

// Any code but kDosOk ends the loop, so a failed search and one without matches both give an empty
// list. Tests that care about the code call FindFirst themselves.
std::vector<Found> FindAll(DosServices& dos, const Text& pattern, uint8_t mask) {
  std::vector<Found> found;
  SearchState search;
  for (DosCode code = dos.FindFirst(pattern, mask, &search); code == kDosOk;
       code = dos.FindNext(&search)) {
    found.push_back({search.found.longName, search.found.shortName, search.found.attributes});
  }
  return found;
}

// SetUp fills the host but does not start the services, so each test can still add entries before
// its own Start().
class DosFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.host.SetUserId(1000);  // so that permissions count
    m_.host.AddDirectory("/drv/c/proc");
    m_.host.AddDirectory("/drv/c/zeta");
    m_.host.AddDirectory("/drv/c/Alpha Dir");
    m_.host.AddDirectory("/drv/c/.cache");
    // Mode 0555 has no write bit for anyone, which makes the directory read-only to user 1000.
    m_.host.AddDirectory("/drv/c/locked", 0555);
    m_.host.AddFile("/drv/c/b.txt", "b");
    m_.host.AddSymlink("/drv/c/link", "/drv/c/zeta");
    m_.host.AddSpecial("/drv/c/pipe");
  }

  MemoryDrives m_;
};

TEST_F(DosFindTest, EntriesComeInByteOrderWithTheirDosAttributes) {
  DosServices& dos = m_.Start();
  // Stands in for the skip list. It receives the full host path of a directory, and a true answer
  // adds the system bit: proc becomes 0x10 + 0x04 = 0x14.
  dos.SetSystemDirectoryTest([](const Text& hostPath) { return hostPath == "/drv/c/proc"; });
  struct Case {
    const char* pattern;
    // An entry is left out when it has a hidden (0x02), system (0x04) or directory (0x10) bit that
    // the mask lacks. proc at 0x14 fails mask 0x13 because of 0x04 and passes 0x17. The read-only
    // bit does not filter: locked at 0x11 would pass 0x10 as well.
    uint8_t mask;
    std::vector<Found> found;
  } cases[] = {
      {"*.*",
       0x13,
       {{".cache", GeneratedAlias(".cache"), 0x12},
        {"Alpha Dir", GeneratedAlias("Alpha Dir"), 0x10},
        {"b.txt", "B.TXT", 0x20},
        {"link", "LINK", 0x20},      // a symbolic link is a file: no walk follows it
        {"locked", "LOCKED", 0x11},  // read-only: the user may not write it
        {"pipe", "PIPE", 0x20},
        {"zeta", "ZETA", 0x10}}},
      // Without the bits in the mask, hidden and directory entries are left out.
      {"C:\\*.*", 0x00, {{"b.txt", "B.TXT", 0x20}, {"link", "LINK", 0x20}, {"pipe", "PIPE", 0x20}}},
      {"\\*.TXT", 0x13, {{"b.txt", "B.TXT", 0x20}}},
      {"C:\\Z*", 0x10, {{"zeta", "ZETA", 0x10}}},
      // The system attribute is asked for explicitly only.
      {"pro?", 0x17, {{"proc", "PROC", 0x14}}},
      {"pro?", 0x13, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindAll(dos, c.pattern, c.mask), c.found) << c.pattern;
}

TEST_F(DosFindTest, SearchesOfMissingDirectoriesAndEndsGiveDosCodes) {
  DosServices& dos = m_.Start();
  SearchState search;
  EXPECT_EQ(dos.FindFirst("C:\\nowhere\\*.*", 0x13, &search), kDosPathNotFound);
  // An unknown drive keeps its own code, while other failures to resolve the directory part become
  // kDosPathNotFound.
  EXPECT_EQ(dos.FindFirst("Q:\\*.*", 0x13, &search), kDosInvalidDrive);
  EXPECT_EQ(dos.FindFirst("*.none", 0x13, &search), kDosNoMoreFiles);
  ASSERT_EQ(dos.FindFirst("ZETA\\*.*", 0x13, &search), kDosNoMoreFiles) << "an empty directory";
  // The failed search left the state with no entries, so going on from it is allowed and ends at
  // once.
  EXPECT_EQ(dos.FindNext(&search), kDosNoMoreFiles);
}

TEST_F(DosFindTest, ADirectoryThatCannotBeEnteredIsListedButNotEntered) {
  m_.host.AddDirectory("/drv/c/closed", 0);
  // The user owns the directory, so the owner bits of mode 0 apply and deny entry.
  m_.host.SetOwner("/drv/c/closed", 1000);
  DosServices& dos = m_.Start();
  std::vector<Found> found = FindAll(dos, "CLOSED", 0x13);
  ASSERT_EQ(found.size(), 1u);
  // Just the directory bit is tested, since mode 0 also makes the entry read-only.
  EXPECT_EQ(found[0].attributes & 0x10, 0x10);
  EXPECT_NE(dos.ChangeDirectory("closed"), kDosOk);
  EXPECT_FALSE(dos.DirectoryExists("C:\\closed"));
  Text current;
  EXPECT_EQ(dos.LongGetCurrentDirectory(0, &current), kDosOk);
  // The refused change must leave the current directory where it was.
  EXPECT_EQ(current, "C:\\");
}

TEST_F(DosFindTest, StoreFilesAreReachedThroughDosPaths) {
  m_.host.AddDirectory("/drv/c/data");
  DosServices& dos = m_.Start();
  std::unique_ptr<File> file;
  // "DATA" matches the existing directory data, while the new file takes its name as typed,
  // ZEV.DAT.
  ASSERT_EQ(dos.CreateFile("C:\\DATA\\ZEV.DAT", &file), kDosOk);
  size_t written = 0;
  ASSERT_EQ(file->WriteAt(0, "abc", 3, &written), kDosOk);
  std::unique_ptr<File> second;
  // The first handle is still open, so an exclusive open has to fail.
  EXPECT_EQ(dos.OpenFile("c:\\data\\zev.dat", OpenMode::kReadWrite, true, &second),
            kDosSharingViolation);
  EXPECT_EQ(file->Close(), kDosOk);
  EXPECT_EQ(m_.host.Contents("/drv/c/data/ZEV.DAT"), "abc");
  EXPECT_TRUE(dos.FileExists("C:\\DATA\\zev.dat"));
  ASSERT_EQ(dos.CreateFile("c:\\data\\zev.dat", &file), kDosOk) << "the existing file, in any case";
  EXPECT_EQ(file->Close(), kDosOk);
  // Shows that the create above reused ZEV.DAT and did not add a second file differing in case.
  EXPECT_FALSE(m_.host.FileExists("/drv/c/data/zev.dat"));
  ASSERT_EQ(dos.CreateFile("C:\\DATA\\ZEV.TMP", &file), kDosOk);
  EXPECT_EQ(file->Close(), kDosOk);
  // The target exists, and the rename replaces it.
  EXPECT_EQ(dos.RenameFile("C:\\DATA\\ZEV.TMP", "C:\\DATA\\ZEV.DAT"), kDosOk);
  EXPECT_FALSE(dos.FileExists("C:\\DATA\\ZEV.TMP"));
  EXPECT_EQ(dos.RenameFile("C:\\DATA\\ZEV.DAT", "D:\\ZEV.DAT"), kDosNotSameDevice);
  struct Case {
    const char* path;
    // A missing file in an existing directory and a missing directory give different codes, and
    // opening a directory is refused as access denied.
    DosCode code;
  } cases[] = {{"C:\\DATA\\NONE.DAT", kDosFileNotFound},
               {"C:\\NODIR\\ZEV.DAT", kDosPathNotFound},
               {"Q:\\ZEV.DAT", kDosInvalidDrive},
               {"C:\\DATA", kDosAccessDenied}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos.OpenFile(c.path, OpenMode::kReadOnly, false, &file), c.code) << c.path;
  }
  EXPECT_EQ(dos.CreateFile("C:\\NODIR\\ZEV.DAT", &file), kDosPathNotFound);
  EXPECT_EQ(dos.DeleteFile("C:\\DATA\\ZEV.DAT"), kDosOk);
  EXPECT_EQ(dos.DeleteFile("C:\\DATA\\ZEV.DAT"), kDosFileNotFound);
}

TEST_F(DosFindTest, FileHeadsAreReadFromRegularFilesOnly) {
  // 300 bytes is more than the cap of 256, so the first read shows the cut.
  m_.host.AddFile("/drv/c/zeta/ZEV.DES", Text(300, 'x'));
  DosServices& dos = m_.Start();
  Text head;
  ASSERT_EQ(dos.ReadFileHead("C:\\ZETA\\ZEV.DES", 1000, &head), kDosOk);
  EXPECT_EQ(head.size(), 256u) << "at most the first 256 bytes";
  EXPECT_EQ(dos.ReadFileHead("C:\\ZETA\\ZEV.DES", 10, &head), kDosOk);
  EXPECT_EQ(head, Text(10, 'x'));
  EXPECT_NE(dos.ReadFileHead("C:\\pipe", 256, &head), kDosOk) << "a FIFO is never read";
  // head held ten characters from the read before, so this shows that a refused read clears it.
  EXPECT_TRUE(head.empty());
  EXPECT_NE(dos.ReadFileHead("C:\\zeta", 256, &head), kDosOk);
  EXPECT_NE(dos.ReadFileHead("C:\\none", 256, &head), kDosOk);
}

TEST_F(DosFindTest, AttributesOfReadOnlyAreTheWritePermission) {
  m_.host.AddFile("/drv/c/ro.dat", "x", 0444);
  m_.host.SetOwner("/drv/c/ro.dat", 1000);
  DosServices& dos = m_.Start();
  std::unique_ptr<File> file;
  EXPECT_EQ(dos.OpenFile("C:\\RO.DAT", OpenMode::kReadWrite, false, &file), kDosAccessDenied);
  // kAttrArchive lacks the read-only bit, so setting it gives the write permission back and the
  // next open succeeds.
  ASSERT_EQ(dos.SetFileAttributes("C:\\RO.DAT", kAttrArchive), kDosOk);
  EXPECT_EQ(dos.OpenFile("C:\\RO.DAT", OpenMode::kReadWrite, false, &file), kDosOk);
  // Lets go of the open file before its attributes change again.
  file.reset();
  ASSERT_EQ(dos.SetFileAttributes("C:\\RO.DAT", kAttrReadOnly), kDosOk);
  EXPECT_EQ(dos.OpenFile("C:\\RO.DAT", OpenMode::kReadWrite, false, &file), kDosAccessDenied);
}

TEST_F(DosFindTest, DriveNotReadyReachesTheCaller) {
  m_.host.AddFile("/drv/d/ZEV.DAT", "x");
  DosServices& dos = m_.Start();
  // Set after Start(), so D is already a known drive when its root begins to fail.
  m_.host.FailPath("/drv/d", kDosDriveNotReady);
  std::unique_ptr<File> file;
  // The host's code must come through unchanged, not turned into a missing file or path.
  EXPECT_EQ(dos.OpenFile("D:\\ZEV.DAT", OpenMode::kReadOnly, false, &file), kDosDriveNotReady);
  EXPECT_FALSE(dos.DirectoryExists("D:\\"));
  // Failures on D leave the current drive at C, which is number 3.
  EXPECT_EQ(dos.CurrentDrive(), 3);
}

}  // namespace
}  // namespace zev::platform
