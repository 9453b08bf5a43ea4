// The directory services and path queries of DosServices on the in-memory
// host: path resolution, the drive-letter rules of ChangeDirectory, the
// long-name services, the length limits, MD and RD.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dos/dos_testutil.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {
namespace {

class DosDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.host.AddDirectory("/drv/c/tools/bin");
    m_.host.AddDirectory("/drv/c/Program Files/Accessories");
    m_.host.AddDirectory("/drv/c/Foo");
    m_.host.AddDirectory("/drv/c/FOO");
    m_.host.AddDirectory("/drv/c/foo");
    m_.host.AddDirectory("/drv/d/work/deep");
    m_.host.AddFile("/drv/c/.profile", "x");
    m_.host.AddFile("/drv/c/tools/readme.txt", "hello");
  }

  DosServices& Dos() { return m_.dos ? *m_.dos : m_.Start(); }
  Text Long(uint8_t drive = 0) {
    Text out;
    EXPECT_EQ(Dos().LongGetCurrentDirectory(drive, &out), kDosOk);
    return out;
  }

  MemoryDrives m_;
};

TEST_F(DosDirectoriesTest, ComponentsMatchExactThenUpperCaseThenAlias) {
  struct Case {
    const char* path;
    const char* reached;
  } cases[] = {
      {"TOOLS", "C:\\tools"},
      {"c:\\TOOLS\\BIN", "C:\\tools\\bin"},
      {"C:/tools/bin", "C:\\tools\\bin"},  // '/' separates too
      {"Foo", "C:\\Foo"},                  // the exact name first
      {"foo", "C:\\foo"},
      {"fOo", "C:\\FOO"},  // else the first upper-case twin in byte order
      {"C:\\PROG~PC0\\ACCE~E6E", "C:\\Program Files\\Accessories"},
  };
  for (const Case& c : cases) {
    m_.host.SetCurrentDirectoryPath("/drv/c");
    m_.Start();
    EXPECT_EQ(Dos().ChangeDirectory(c.path), kDosOk) << c.path;
    EXPECT_EQ(Long(), c.reached) << c.path;
  }
}

// A file system that finds names in any case and by their 8.3 names (as
// Windows does): what was typed reaches the entry, and the path is named as
// the directory lists it.
TEST(DosCaseBlindTest, ComponentsAreNamedAsTheDirectoryListsThem) {
  MemoryDrives m;
  m.host.AddDirectory("/drv/c/Program Files/Accessories");
  m.host.AddDirectory("/drv/c/Tools");
  m.host.AddDirectory("/drv/c/Long Name");
  m.host.SetShortName("/drv/c/Program Files", "PROGRA~1");
  m.host.SetNaming({true, false, false});
  struct Case {
    const char* path;
    const char* reached;
    const char* shortForm;
  } cases[] = {
      {"tools", "C:\\Tools", "C:\\TOOLS"},
      {"C:\\TOOLS", "C:\\Tools", "C:\\TOOLS"},
      {"c:\\program files\\ACCESSORIES", "C:\\Program Files\\Accessories",
       "C:\\PROGRA~1\\ACCE~E6E"},
      {"C:\\progra~1\\accessories", "C:\\Program Files\\Accessories", "C:\\PROGRA~1\\ACCE~E6E"},
      {"long name", "C:\\Long Name", "C:\\LONG~L10"},
  };
  for (const Case& c : cases) {
    m.host.SetCurrentDirectoryPath("/drv/c");
    DosServices& dos = m.Start();
    ASSERT_EQ(dos.ChangeDirectory(c.path), kDosOk) << c.path;
    Text reached;
    EXPECT_EQ(dos.LongGetCurrentDirectory(0, &reached), kDosOk);
    EXPECT_EQ(reached, c.reached) << c.path;
    EXPECT_EQ(dos.GetCurrentDirectory(0), c.shortForm) << c.path;
    Text hostPath = "/drv/c/" + Text(c.reached + 3);
    std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
    EXPECT_EQ(m.host.CurrentDirectory(), hostPath) << c.path;
  }
  // The volume's own short name replaces the generated alias.
  EXPECT_NE(m.Start().ChangeDirectory("C:\\PROG~PC0"), kDosOk);
}

TEST_F(DosDirectoriesTest, DotsApplyToTheDosPathAndNeverLeaveTheRoot) {
  struct Case {
    const char* from;
    const char* path;
    DosCode code;
    const char* reached;
  } cases[] = {
      {"C:\\", "..", kDosPathNotFound, "C:\\"},
      {"C:\\tools", "..\\..", kDosPathNotFound, "C:\\tools"},
      {"C:\\tools\\bin", "...", kDosOk, "C:\\"},  // n dots: n - 1 levels up
      {"C:\\tools\\bin", "....", kDosPathNotFound, "C:\\tools\\bin"},
      {"C:\\tools\\bin", "..\\.\\bin", kDosOk, "C:\\tools\\bin"},
      {"D:\\work", "D:..", kDosOk, "D:\\"},
  };
  for (const Case& c : cases) {
    m_.Start();
    ASSERT_EQ(Dos().ChangeDirectory(c.from), kDosOk);
    EXPECT_EQ(Dos().ChangeDirectory(c.path), c.code) << c.from << " " << c.path;
    EXPECT_EQ(Long(), c.reached) << c.from << " " << c.path;
  }
}

TEST_F(DosDirectoriesTest, StepsOfOneNameAndUpResolveAsTheWholePathWould) {
  m_.host.AddSymlink("/drv/c/gone", "/drv/c/nowhere");  // the exact name, dangling
  m_.host.AddDirectory("/drv/c/GONE");
  m_.host.AddSymlink("/drv/c/tools/up", "/drv/d/work");
  struct Case {
    const char* from;
    const char* path;
    DosCode code;
    const char* reached;
    const char* hostDirectory;
  } cases[] = {
      {"C:\\", "gone", kDosPathNotFound, "C:\\", "/drv/c"},  // not its upper-case twin
      {"C:\\", "Gone", kDosOk, "C:\\GONE", "/drv/c/GONE"},
      {"C:\\", "nothing", kDosPathNotFound, "C:\\", "/drv/c"},
      {"C:\\tools", "readme.txt", kDosPathNotFound, "C:\\tools", "/drv/c/tools"},
      {"C:\\tools", "up", kDosOk, "C:\\tools\\up", "/drv/d/work"},
      // Up from a directory entered through a link: its DOS parent (the host
      // directory is where the link leads).
      {"C:\\tools\\up", "..", kDosOk, "C:\\tools", "/drv/c/tools"},
      {"C:\\tools\\up\\deep", "..", kDosOk, "C:\\tools\\up", "/drv/d/work"},
  };
  for (const Case& c : cases) {
    m_.Start();
    ASSERT_EQ(Dos().ChangeDirectory(c.from), kDosOk) << c.from;
    EXPECT_EQ(Dos().ChangeDirectory(c.path), c.code) << c.from << " " << c.path;
    EXPECT_EQ(Long(), c.reached) << c.from << " " << c.path;
    EXPECT_EQ(m_.host.CurrentDirectory(), c.hostDirectory) << c.from << " " << c.path;
  }
}

// A typed path that ends in a symbolic link to a directory is reached the
// same way whichever drive is current: ChangeDirectory, LongChangeDirectory
// and DirectoryExists agree, and the host stands where the link leads once
// the drive is current (before, from the current drive it failed, and from
// another the host fell back to the drive's root when it was selected).
TEST_F(DosDirectoriesTest, APathEndingInALinkIsReachedFromEveryDrive) {
  m_.host.AddDirectory("/drv/c/work/sub");
  m_.host.AddSymlink("/drv/c/lnk", "/drv/c/work");
  m_.host.AddSymlink("/drv/c/dead", "/drv/c/nowhere");
  struct Case {
    const char* path;
    bool reached;
    const char* dos;   // the drive's directory afterwards
    const char* host;  // the host's, with C current
  } cases[] = {
      {"C:\\lnk", true, "C:\\lnk", "/drv/c/work"},
      {"C:\\LNK", true, "C:\\lnk", "/drv/c/work"},
      {"C:\\lnk\\sub", true, "C:\\lnk\\sub", "/drv/c/work/sub"},
      {"C:\\lnk\\sub\\..", true, "C:\\lnk", "/drv/c/work"},
      {"C:\\dead", false, nullptr, nullptr},
      {"C:\\lnk\\nothing", false, nullptr, nullptr},
  };
  for (const char* from : {"C:\\", "C:\\tools", "D:\\work"}) {
    for (const Case& c : cases) {
      for (bool longChange : {false, true}) {
        DosServices& dos = m_.Start();
        ASSERT_EQ(dos.ChangeDirectory(from), kDosOk);
        const Text before = Long(3);
        const uint8_t drive = dos.CurrentDrive();
        EXPECT_EQ(dos.DirectoryExists(c.path), c.reached) << from << " " << c.path;
        DosCode code = longChange ? dos.LongChangeDirectory(c.path) : dos.ChangeDirectory(c.path);
        EXPECT_EQ(code, c.reached ? kDosOk : kDosPathNotFound)
            << from << " " << c.path << " " << longChange;
        if (!c.reached) {
          EXPECT_EQ(Long(3), before) << from << " " << c.path;
          EXPECT_EQ(dos.CurrentDrive(), longChange ? drive : 3) << from << " " << c.path;
          continue;
        }
        EXPECT_EQ(Long(3), c.dos) << from << " " << c.path << " " << longChange;
        ASSERT_EQ(dos.ChangeDirectory("C:"), kDosOk);
        EXPECT_EQ(Long(), c.dos) << from << " " << c.path << " " << longChange;
        EXPECT_EQ(m_.host.CurrentDirectory(), c.host) << from << " " << c.path << " " << longChange;
        // Away to D and back: the host returns there, not to the root.
        ASSERT_EQ(dos.ChangeDirectory("D:"), kDosOk);
        ASSERT_EQ(dos.ChangeDirectory("C:"), kDosOk);
        EXPECT_EQ(m_.host.CurrentDirectory(), c.host) << from << " " << c.path;
        EXPECT_EQ(dos.ChangeDirectory(".."), kDosOk) << "the link's DOS parent";
        EXPECT_EQ(Long(), c.path == Text("C:\\lnk\\sub") ? "C:\\lnk" : "C:\\");
      }
    }
  }
}

// A walk's step never follows a symbolic link: a directory swapped for one
// after the walk listed it is not entered, though a typed path would be.
TEST_F(DosDirectoriesTest, AWalkStepNeverFollowsALink) {
  m_.host.AddDirectory("/drv/c/work/sub");
  m_.host.AddDirectory("/drv/c/Long Directory Name");
  m_.host.AddSymlink("/drv/c/lnk", "/drv/c/work");
  DosServices& dos = Dos();
  ASSERT_EQ(dos.ChangeDirectory("C:\\"), kDosOk);
  struct Case {
    Text step;
    DosCode code;
    const char* reached;
  } cases[] = {
      {"lnk", kDosPathNotFound, "C:\\"},
      {"LNK", kDosPathNotFound, "C:\\"},
      {"work", kDosOk, "C:\\work"},
      {"sub", kDosOk, "C:\\work\\sub"},
      {"..", kDosOk, "C:\\work"},
      {"..", kDosOk, "C:\\"},
      {GeneratedAlias("Long Directory Name"), kDosOk, "C:\\Long Directory Name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.WalkStep(c.step), c.code) << c.step;
    EXPECT_EQ(Long(), c.reached) << c.step;
  }
  // Reached through the link by a typed path, the walk does not go up
  // through it either.
  ASSERT_EQ(dos.ChangeDirectory("C:\\lnk\\sub"), kDosOk);
  EXPECT_EQ(dos.WalkStep(".."), kDosPathNotFound);
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/c/work/sub");
  ASSERT_EQ(dos.ChangeDirectory("C:\\"), kDosOk);
  EXPECT_EQ(dos.ChangeDirectory("lnk"), kDosOk) << "typed, the same name leads where the link does";
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/c/work");
}

TEST_F(DosDirectoriesTest, ChangeDirectorySelectsTheDriveFirst) {
  DosServices& dos = Dos();
  ASSERT_EQ(dos.ChangeDirectory("D:\\work\\deep"), kDosOk);
  ASSERT_EQ(dos.ChangeDirectory("C:\\tools"), kDosOk);
  struct Case {
    const char* path;
    DosCode code;
    uint8_t drive;
    const char* current;
  } cases[] = {
      {"Q:\\X", kDosInvalidDrive, 3, "C:\\tools"},        // no drive Q: nothing changes
      {"D:", kDosOk, 4, "D:\\work\\deep"},                // D keeps its directory
      {"C:\\NOWHERE", kDosPathNotFound, 3, "C:\\tools"},  // C stays selected
      {"d:\\", kDosOk, 4, "D:\\"},
      {"", kDosOk, 4, "D:\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.ChangeDirectory(c.path), c.code) << c.path;
    EXPECT_EQ(dos.CurrentDrive(), c.drive) << c.path;
    EXPECT_EQ(Long(), c.current) << c.path;
  }
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/d") << "the host follows the current drive";
  EXPECT_EQ(dos.ChangeDirectory("C:"), kDosOk);
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/c/tools");
}

TEST_F(DosDirectoriesTest, LongChangeDirectoryNeverChangesTheCurrentDrive) {
  DosServices& dos = Dos();
  EXPECT_EQ(dos.LongChangeDirectory("D:\\work"), kDosOk);
  EXPECT_EQ(dos.CurrentDrive(), 3);
  EXPECT_EQ(Long(4), "D:\\work");
  EXPECT_EQ(dos.GetCurrentDirectory(4), "D:\\WORK");
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/c");
}

TEST_F(DosDirectoriesTest, CurrentDirectoryQueriesGiveShortAndLongForms) {
  DosServices& dos = Dos();
  Text out;
  EXPECT_EQ(dos.LongGetCurrentDirectory(0, &out), kDosOk);
  EXPECT_EQ(out, "C:\\") << "drive 0 at its root";
  EXPECT_NE(dos.LongGetCurrentDirectory(17, &out), kDosOk);
  EXPECT_EQ(out, "Q:\\") << "a drive that does not exist gives its prefix";
  ASSERT_EQ(dos.ChangeDirectory("C:\\Program Files\\Accessories"), kDosOk);
  EXPECT_EQ(dos.GetCurrentDirectory(0), "C:\\PROG~PC0\\ACCE~E6E");
  EXPECT_EQ(dos.GetCurrentDirectory(3, 10), "C:\\PROG~PC");
  EXPECT_EQ(dos.GetCurrentDirectory(17), "Q:\\");
}

TEST_F(DosDirectoriesTest, PathNamesGiveEveryComponentOrLeaveTheDestination) {
  m_.host.AddDirectory("/drv/c/sub/Long Name");
  m_.environment[0] = "ZEVDRIVES=C=/drv/c;D=/drv/d;E=/drv/c/sub;F=/drv/c";
  DosServices& dos = m_.Start();
  struct Case {
    bool keepSubst;
    bool shortForm;
    const char* path;
    DosCode code;
    const char* out;
  } cases[] = {
      {true, false, "C:\\PROG~PC0", kDosOk, "C:\\Program Files"},
      {true, true, "c:\\program files\\accessories", kDosOk, "C:\\PROG~PC0\\ACCE~E6E"},
      {true, false, "C:\\NOWHERE", kDosFileNotFound, "before"},
      {true, false, "Q:\\", kDosInvalidDrive, "before"},
      {true, false, "tools\\readme.txt", kDosOk, "C:\\tools\\readme.txt"},
      {true, false, "E:\\LONG~L10", kDosOk, "E:\\Long Name"},
      // Without keep-SUBST the drive that truly holds the path.
      {false, false, "F:\\tools", kDosOk, "C:\\tools"},
      {true, false, "F:\\tools", kDosOk, "F:\\tools"},
      {false, true, "F:\\PROGRAM FILES", kDosOk, "C:\\PROG~PC0"},
      {true, false, "Z:\\drv\\c\\tools", kDosPathNotFound, "before"},  // C's root is C's
  };
  for (const Case& c : cases) {
    Text out = "before";
    DosCode code = c.shortForm ? dos.ShortPathName(c.keepSubst, c.path, &out)
                               : dos.LongPathName(c.keepSubst, c.path, &out);
    EXPECT_EQ(code, c.code) << c.path;
    EXPECT_EQ(out, c.out) << c.path;
  }
  Text out;
  ASSERT_EQ(dos.LongPathName(false, "E:\\Long Name", &out), kDosOk);
  EXPECT_EQ(out, "E:\\Long Name") << "a drive's own subtree is not another drive's";
}

TEST_F(DosDirectoriesTest, NamesThatCannotBeDosPathsAreNeitherListedNorReachable) {
  m_.host.AddDirectory("/drv/c/back\\slash");
  m_.host.AddDirectory("/drv/c/co:lon");
  m_.host.AddDirectory("/drv/c/tab\there");
  m_.host.AddDirectory("/drv/c/...");
  DosServices& dos = Dos();
  for (const char* path : {"back\\slash", "co:lon", "tab\there", "TAB\tHERE"}) {
    EXPECT_NE(dos.ChangeDirectory(path), kDosOk) << path;
    EXPECT_FALSE(dos.DirectoryExists(path)) << path;
  }
  SearchState search;
  std::vector<Text> names;
  for (DosCode code = dos.FindFirst("*.*", 0x13, &search); code == kDosOk;
       code = dos.FindNext(&search)) {
    names.push_back(search.found.longName);
  }
  EXPECT_EQ(names, (std::vector<Text>{".profile", "FOO", "Foo", "Program Files", "foo", "tools"}));
}

TEST_F(DosDirectoriesTest, ACurrentDirectoryThatCannotBeNamedNamesNothingAndIsRestored) {
  for (const char* odd : {"back\\slash", "co:lon", "tab\there"}) {
    // The odd name is on the way, not necessarily last.
    const Text start = Text("/drv/c/tools/") + odd + "/deep";
    m_.host.AddDirectory(start + "/sub");
    m_.host.AddDirectory("/drv/c/sub");
    m_.host.AddDirectory("/drv/c/tools/sub");
    m_.host.SetCurrentDirectoryPath(start);
    DosServices& dos = m_.Start();
    EXPECT_EQ(dos.GetCurrentDirectory(0), "C:\\:") << odd;
    EXPECT_EQ(Long(), "C:\\:") << odd;
    EXPECT_EQ(dos.CurrentHostDirectory(), start) << odd;
    EXPECT_EQ(m_.host.CurrentDirectory(), start) << "the host stays in it";
    Text out;
    for (const char* path :
         {"sub", "new", ".", "..", "..\\sub", "C:sub", "C:", "C:\\:", "C:\\:\\sub", "C:\\:sub"}) {
      EXPECT_EQ(dos.MakeDirectory(path), kDosPathNotFound) << odd << " " << path;
      EXPECT_EQ(dos.LongMakeDirectory(path), kDosPathNotFound) << odd << " " << path;
      EXPECT_EQ(dos.RemoveDirectory(path), kDosPathNotFound) << odd << " " << path;
      EXPECT_EQ(dos.LongRemoveDirectory(path), kDosPathNotFound) << odd << " " << path;
      EXPECT_EQ(dos.LongPathName(true, path, &out), kDosPathNotFound) << odd << " " << path;
      EXPECT_EQ(dos.HostPathOf(path, &out), kDosPathNotFound) << odd << " " << path;
      if (Text(path) != "C:\\:" && Text(path) != "C:") {
        EXPECT_EQ(dos.ChangeDirectory(path), kDosPathNotFound) << odd << " " << path;
        EXPECT_EQ(dos.LongChangeDirectory(path), kDosPathNotFound) << odd << " " << path;
      }
    }
    EXPECT_FALSE(dos.DirectoryExists("C:\\:"));
    // Away and back, as the commands save and restore it: the same directory
    // again, not the drive's root.
    EXPECT_EQ(dos.ChangeDirectory("C:\\tools"), kDosOk);
    EXPECT_EQ(Long(), "C:\\tools");
    EXPECT_EQ(dos.ChangeDirectory("D:\\work"), kDosOk);
    EXPECT_EQ(dos.ChangeDirectory("C:\\:"), kDosOk) << odd;
    EXPECT_EQ(dos.GetCurrentDirectory(0), "C:\\:");
    EXPECT_EQ(m_.host.CurrentDirectory(), start);
    EXPECT_EQ(dos.ChangeDirectory("D:"), kDosOk);
    EXPECT_EQ(dos.LongChangeDirectory("C:\\tools"), kDosOk);
    EXPECT_EQ(dos.LongChangeDirectory("C:\\:"), kDosOk) << "the long change restores it too";
    EXPECT_EQ(dos.GetCurrentDirectory(3), "C:\\:");
    EXPECT_EQ(dos.ChangeDirectory("C:"), kDosOk);
    EXPECT_EQ(m_.host.CurrentDirectory(), start) << "selecting the drive enters it again";
    // Nothing was made or removed anywhere.
    for (const Text& dir : {start + "/sub", Text("/drv/c/sub"), Text("/drv/c/tools/sub")}) {
      HostStat st;
      EXPECT_EQ(m_.host.Stat(dir, &st), kDosOk) << dir;
    }
    HostStat st;
    EXPECT_NE(m_.host.Stat(start + "/new", &st), kDosOk);
    EXPECT_NE(m_.host.Stat("/drv/c/new", &st), kDosOk);
  }
  // A drive that never stood in such a directory has none to return to.
  m_.host.SetCurrentDirectoryPath("/drv/c/tools");
  DosServices& dos = m_.Start();
  EXPECT_EQ(dos.ChangeDirectory("C:\\:"), kDosPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("D:\\:"), kDosPathNotFound);
  EXPECT_EQ(Long(3), "C:\\tools");
}

TEST_F(DosDirectoriesTest, ACurrentDirectoryTheHostCannotNameIsNoRootAndIsRestored) {
  struct Case {
    const char* what;
    const char* start;    // the host's current directory
    bool removed;         // deleted (else an ancestor cannot be read)
    const char* unnamed;  // what GetCurrentDirectory answers
  } cases[] = {
      {"deleted", "/drv/c/tools/gone", true, "C:\\:"},
      {"deleted on D", "/drv/d/work/gone", true, "D:\\:"},
      // The host tells no path: the first drive stands in it.
      {"unreadable", "/drv/d/work", false, "C:\\:"},
  };
  for (const Case& c : cases) {
    MemoryDrives m;
    for (const char* dir : {"/drv/c/tools", "/drv/c/victim", "/drv/d/work", "/drv/d/victim"}) {
      m.host.AddDirectory(dir);
    }
    m.host.AddDirectory(c.start);
    m.host.SetCurrentDirectoryPath(c.start);
    if (c.removed) {
      ASSERT_EQ(m.host.RemoveDirectory(c.start), kDosOk);
    } else {
      m.host.FailCurrentDirectory(kDosAccessDenied);
    }
    DosServices& dos = m.Start();
    const Text unnamed = c.unnamed;
    const Text drive = unnamed.substr(0, 2);
    EXPECT_EQ(dos.GetCurrentDirectory(0), unnamed) << c.what;
    Text out;
    EXPECT_EQ(dos.LongGetCurrentDirectory(0, &out), kDosOk);
    EXPECT_EQ(out, unnamed) << c.what;
    for (const Text& path : {Text("victim"), Text("x"), Text("."), Text(".."), drive + "victim",
                             unnamed + "\\victim", unnamed}) {
      EXPECT_EQ(dos.MakeDirectory(path + (path == unnamed ? "" : "\\y")), kDosPathNotFound)
          << c.what << " " << path;
      EXPECT_EQ(dos.LongMakeDirectory(path), kDosPathNotFound) << c.what << " " << path;
      EXPECT_EQ(dos.RemoveDirectory(path), kDosPathNotFound) << c.what << " " << path;
      EXPECT_EQ(dos.LongRemoveDirectory(path), kDosPathNotFound) << c.what << " " << path;
      EXPECT_EQ(dos.LongPathName(true, path, &out), kDosPathNotFound) << c.what << " " << path;
      EXPECT_FALSE(dos.DirectoryExists(path)) << c.what << " " << path;
      if (path != unnamed) {
        EXPECT_EQ(dos.ChangeDirectory(path), kDosPathNotFound) << c.what << " " << path;
        EXPECT_EQ(dos.LongChangeDirectory(path), kDosPathNotFound) << c.what << " " << path;
      }
    }
    EXPECT_EQ(dos.GetCurrentDirectory(0), unnamed) << "failed changes leave it";
    // Away to the drive's root and back, as the commands save and restore it.
    EXPECT_EQ(dos.ChangeDirectory(drive + "\\"), kDosOk);
    EXPECT_EQ(dos.GetCurrentDirectory(0), drive + "\\");
    EXPECT_EQ(dos.ChangeDirectory(unnamed), kDosOk) << c.what;
    EXPECT_EQ(dos.GetCurrentDirectory(0), unnamed) << c.what;
    EXPECT_EQ(m.host.CurrentDirectory(), c.start) << "the host is back in it";
    EXPECT_EQ(dos.LongChangeDirectory(drive + "\\"), kDosOk);
    EXPECT_EQ(dos.LongChangeDirectory(unnamed), kDosOk) << c.what;
    EXPECT_EQ(dos.GetCurrentDirectory(0), unnamed) << c.what;
    EXPECT_EQ(dos.MakeDirectory("x"), kDosPathNotFound) << "restored, it names nothing";
    // Nothing was made or removed anywhere.
    HostStat st;
    EXPECT_EQ(m.host.Stat("/drv/c/victim", &st), kDosOk) << c.what;
    EXPECT_EQ(m.host.Stat("/drv/d/victim", &st), kDosOk) << c.what;
    for (const char* made : {"/drv/c/x", "/drv/d/x", "/drv/c/y", "/drv/d/y"}) {
      EXPECT_NE(m.host.Stat(made, &st), kDosOk) << c.what << " " << made;
    }
  }
}

TEST_F(DosDirectoriesTest, AnotherDrivesRootIsNotPartOfThisDrive) {
  m_.environment[0] = "ZEVDRIVES=C=/drv;D=/drv/d";
  DosServices& dos = m_.Start();
  EXPECT_EQ(dos.ChangeDirectory("C:\\d"), kDosPathNotFound);
  EXPECT_FALSE(dos.DirectoryExists("C:\\d\\work"));
  EXPECT_TRUE(dos.DirectoryExists("D:\\work"));
  SearchState search;
  ASSERT_EQ(dos.FindFirst("C:\\*.*", 0x13, &search), kDosOk);
  EXPECT_EQ(search.found.longName, "c");
  EXPECT_EQ(dos.FindNext(&search), kDosNoMoreFiles) << "D's root is not listed on C";
}

TEST_F(DosDirectoriesTest, PathQueriesRestoreEveryDriveAndDirectory) {
  DosServices& dos = Dos();
  ASSERT_EQ(dos.ChangeDirectory("D:\\work\\deep"), kDosOk);
  ASSERT_EQ(dos.ChangeDirectory("C:\\tools"), kDosOk);
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {{"D:\\work", true}, {"D:\\nowhere", false}, {"", true},           {"D:", true},
               {"A:", false},      {"bin", true},          {"readme.txt", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos.DirectoryExists(c.path), c.exists) << c.path;
    EXPECT_EQ(dos.CurrentDrive(), 3) << c.path;
    EXPECT_EQ(Long(4), "D:\\work\\deep") << c.path;
    EXPECT_EQ(Long(3), "C:\\tools") << c.path;
  }
  EXPECT_EQ(m_.host.CurrentDirectory(), "/drv/c/tools");
  m_.host.AddSpecial("/drv/c/fifo");
  struct FileCase {
    const char* path;
    bool exists;
  } files[] = {{"readme.txt", true}, {"C:\\.PROFILE", true}, {"C:\\tools", false},
               {"", false},          {"C:\\fifo", false},    {"Q:\\x", false}};
  for (const FileCase& c : files) EXPECT_EQ(dos.FileExists(c.path), c.exists) << c.path;
}

TEST_F(DosDirectoriesTest, PathsTheDosServicesWouldCutFailInsteadOfActing) {
  Text deep = "/drv/c";
  Text dosPath = "C:";
  while (dosPath.size() <= 140) {
    deep += "/abcdefghij";
    dosPath += "\\abcdefghij";
  }
  m_.host.AddDirectory(deep);
  DosServices& dos = Dos();
  EXPECT_EQ(dos.ChangeDirectory(dosPath), kDosPathNotFound);
  EXPECT_EQ(dos.MakeDirectory(dosPath + "\\x"), kDosPathNotFound);
  EXPECT_TRUE(dos.DirectoryExists(dosPath)) << "the queries take up to 255 characters";
  EXPECT_EQ(dos.LongChangeDirectory(dosPath), kDosOk);
  EXPECT_EQ(Long(), dosPath);
  Text tooLong = dosPath;
  while (tooLong.size() <= 254) tooLong += "\\abcdefghij";
  m_.host.AddDirectory("/drv/c" + tooLong.substr(2));
  EXPECT_EQ(dos.LongChangeDirectory(tooLong), kDosPathNotFound) << "long form above 254";
  EXPECT_EQ(dos.LongMakeDirectory(tooLong + "\\x"), kDosPathNotFound);
  EXPECT_EQ(Long(), dosPath);
}

TEST_F(DosDirectoriesTest, MakeDirectoryFollowsDosNamesWithoutLongNames) {
  m_.environment.push_back("ZEVLFN=0");
  DosServices& dos = m_.Start();
  struct Case {
    const char* path;
    DosCode code;
    const char* created;
  } cases[] = {
      {"C:\\tools\\new", kDosOk, "/drv/c/tools/NEW"},
      {"C:\\tools\\too long name", kDosPathNotFound, nullptr},
      {"C:\\tools\\abcdefghi", kDosPathNotFound, nullptr},
      {"C:\\tools\\BIN", kDosAccessDenied, nullptr},  // exists (as bin)
      {"C:\\nowhere\\x", kDosPathNotFound, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.MakeDirectory(c.path), c.code) << c.path;
    if (c.created) {
      EXPECT_TRUE(m_.host.CanEnter(c.created)) << c.path;
    }
  }
  EXPECT_EQ(dos.LongMakeDirectory("C:\\tools\\Long Name"), kDosOk);
  EXPECT_TRUE(m_.host.CanEnter("/drv/c/tools/Long Name"));
  EXPECT_TRUE(dos.DirectoryExists("C:\\tools\\LONG~L10")) << "the new name is listed at once";
}

TEST_F(DosDirectoriesTest, RemoveDirectoryRefusesRootsAndCurrentDirectories) {
  DosServices& dos = Dos();
  ASSERT_EQ(dos.ChangeDirectory("D:\\work\\deep"), kDosOk);
  ASSERT_EQ(dos.ChangeDirectory("C:\\"), kDosOk);
  struct Case {
    const char* path;
    DosCode code;
  } cases[] = {
      {"D:\\work\\deep", kDosAccessDenied},  // D's current directory
      {"C:\\", kDosAccessDenied},
      {"C:\\tools", kDosAccessDenied},  // not empty
      {"C:\\tools\\readme.txt", kDosPathNotFound},
      {"C:\\nowhere", kDosPathNotFound},
      {"C:\\tools\\BIN", kDosOk},
  };
  for (const Case& c : cases) EXPECT_EQ(dos.RemoveDirectory(c.path), c.code) << c.path;
  EXPECT_FALSE(m_.host.CanEnter("/drv/c/tools/bin"));
  EXPECT_FALSE(dos.DirectoryExists("C:\\tools\\bin"));
  ASSERT_EQ(dos.ChangeDirectory("D:\\"), kDosOk);
  EXPECT_EQ(dos.LongRemoveDirectory("d:\\WORK\\DEEP"), kDosOk);
}

}  // namespace
}  // namespace zev::platform
