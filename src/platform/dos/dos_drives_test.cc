// The drive map, the starting drive, the environment, the program's path and
// the host syntax of path arguments, on the in-memory host.
#include <gtest/gtest.h>

#include "platform/dos/dos_testutil.h"

namespace zev::platform {
namespace {

// Checks what DosServices derives from host facts: its drives, starting directory, environment
// values, program path, DOS forms of host paths and case map. Most tests prepare a MemoryDrives or
// a bare MemoryHost, then call Start() or construct DosServices, and then query the result. The
// order matters, because the drive map and the starting directory come from the environment and
// the host tree found at that point. Where a test changes the environment and calls Start() again,
// the later services must show the new settings.
TEST(DosDrivesTest, ParseDriveMapAcceptsOnlyListsOfLettersAndAbsoluteDirectories) {
  struct Case {
    const char* value;
    bool valid;
    size_t entries;
  } cases[] = {
      {"C=/;D=/mnt/data", true, 2},
      {"c=/x;;d=/y;", true, 2},  // any case; empty entries are ignored
      {"", true, 0},
      {"C=/;c=/other", false, 0},  // a letter twice
      {"C=data", false, 0},        // a relative directory
      {"C=", false, 0},
      {"hello", false, 0},
      {"C:/x", false, 0},
      {"=/x", false, 0},
      {"1=/x", false, 0},
      {"CD=/x", false, 0},
  };
  for (const Case& c : cases) {
    // The map starts empty for each case, so its size also shows that a refused value leaves
    // nothing behind: "C=/;c=/other" must give 0 entries although its first entry is good.
    std::vector<std::pair<char, Text>> map;
    EXPECT_EQ(ParseDriveMap(c.value, &map), c.valid) << c.value;
    EXPECT_EQ(map.size(), c.entries) << c.value;
  }
  std::vector<std::pair<char, Text>> map;
  // Letters come out in upper case and in the order of the list, not sorted: the lower-case d
  // entry is map[0].
  ASSERT_TRUE(ParseDriveMap("d=/mnt/data;C=/", &map));
  EXPECT_EQ(map[0], (std::pair<char, Text>('D', "/mnt/data")));
  EXPECT_EQ(map[1], (std::pair<char, Text>('C', "/")));
}

TEST(DosDrivesTest, TheHostRootTakesTheHighestFreeLetterAsASubstitutedDrive) {
  MemoryDrives m({"ZEVDRIVES=C=/drv/c;Z=/drv/missing;D=/drv/d"});
  // The fixture's own ZEVDRIVES stands first in its environment. The first entry of a name wins,
  // so it must go for the map given here to count.
  m.environment.erase(m.environment.begin());
  DosServices& dos = m.Start();
  ASSERT_TRUE(dos.DriveMapValid());
  // This must be an ASSERT, since the lines below index up to Drives()[2].
  ASSERT_EQ(dos.Drives().size(), 3u) << "Z names no existing directory, so it is no drive";
  EXPECT_EQ(dos.Drives()[0].letter, 'C');
  EXPECT_EQ(dos.Drives()[1].letter, 'D');
  EXPECT_EQ(dos.Drives()[2].letter, 'Y') << "Z was named, so Y is the highest free letter";
  EXPECT_EQ(dos.Drives()[2].hostRoot, "/");
  EXPECT_TRUE(dos.Drives()[2].substituted);
  EXPECT_FALSE(dos.Drives()[0].substituted);
  // DriveOf takes a letter in either case and answers with a pointer into Drives(), or null for a
  // letter that is no drive.
  EXPECT_EQ(dos.DriveOf('y'), &dos.Drives()[2]);
  EXPECT_EQ(dos.DriveOf('Q'), nullptr);
}

TEST(DosDrivesTest, InvalidOrMissingDriveMapGivesCOnTheHostRoot) {
  struct Case {
    const char* entry;
    // An empty ZEVDRIVES is a valid map without entries and ends like an unset one. A bad value
    // gives the same single drive, so DriveMapValid is what tells them apart.
    bool valid;
  } cases[] = {{"ZEVDRIVES=C=/a;c=/b", false}, {"ZEVDRIVES=", true}, {"OTHER=1", true}};
  for (const Case& c : cases) {
    MemoryHost host;
    host.SetEnvironment({c.entry});
    DosServices dos(host);
    EXPECT_EQ(dos.DriveMapValid(), c.valid) << c.entry;
    ASSERT_EQ(dos.Drives().size(), 1u) << c.entry;
    EXPECT_EQ(dos.Drives()[0].letter, 'C');
    EXPECT_EQ(dos.Drives()[0].hostRoot, "/");
    EXPECT_FALSE(dos.Drives()[0].substituted) << "C maps the root itself";
  }
}

TEST(DosDrivesTest, StartsOnTheDriveAndDirectoryOfTheHostCurrentDirectory) {
  struct Case {
    const char* cwd;
    // Drives count from 1 here, so 3 is C, 4 is D and 26 is Z.
    uint8_t drive;
    const char* current;
  } cases[] = {
      {"/drv/d/Work/Sub", 4, "D:\\Work\\Sub"},
      {"/drv/c", 3, "C:\\"},
      {"/etc", 26, "Z:\\etc"},  // outside C and D: on the substituted root drive
  };
  for (const Case& c : cases) {
    MemoryDrives m;
    m.host.AddDirectory(c.cwd);
    // The directory has to exist and be current before Start(), which picks the starting drive
    // from it.
    m.host.SetCurrentDirectoryPath(c.cwd);
    DosServices& dos = m.Start();
    EXPECT_EQ(dos.CurrentDrive(), c.drive) << c.cwd;
    Text current;
    EXPECT_EQ(dos.LongGetCurrentDirectory(0, &current), kDosOk);
    EXPECT_EQ(current, c.current) << c.cwd;
    EXPECT_EQ(dos.CurrentHostDirectory(), c.cwd);
    EXPECT_EQ(dos.GetCurrentDirectory(1), "A:\\") << "a drive that does not exist";
  }
}

TEST(DosDrivesTest, LongNamesAreOnUnlessZevlfnIsZero) {
  struct Case {
    const char* entry;
    // The value "0" switches long names off; an empty value or no ZEVLFN at all leaves them on.
    bool running;
  } cases[] = {{"ZEVLFN=0", false}, {"ZEVLFN=1", true}, {"ZEVLFN=", true}, {"X=0", true}};
  for (const Case& c : cases) {
    MemoryDrives m({c.entry});
    DosServices& dos = m.Start();
    EXPECT_EQ(dos.WindowsRunning(), c.running) << c.entry;
    EXPECT_EQ(dos.WindowsEnhanced(), c.running) << c.entry;
  }
}

TEST(DosDrivesTest, EnvironmentValueMatchesTheNameUpperCased) {
  // The name asked for is upper-cased, but the names in the environment are compared as they
  // stand. "zevdir" therefore passes over the lower-case entry and takes the first of the two
  // ZEVDIR entries.
  MemoryDrives m({"zevdir=lower", "ZEVDIR=/data", "ZEVDIR=second", "ZEVPRM="});
  DosServices& dos = m.Start();
  EXPECT_EQ(dos.EnvironmentValue("zevdir"), "/data");
  EXPECT_EQ(dos.EnvironmentValue("ZEVPRM"), "");
  // A variable that is not set reads the same as one set to nothing.
  EXPECT_EQ(dos.EnvironmentValue("ZEVREM"), "");
}

TEST(DosDrivesTest, ProgramPathIsTheDosFormOfTheExecutable) {
  struct Case {
    const char* lfn;
    // With long names off, "Tools Dir" does not fit the short form and becomes its generated
    // alias, while "zev" fits and is just upper-cased.
    const char* path;
  } cases[] = {{"ZEVLFN=1", "C:\\Tools Dir\\zev"}, {"ZEVLFN=0", "C:\\TOOL~OGK\\ZEV"}};
  for (const Case& c : cases) {
    MemoryDrives m({c.lfn});
    m.host.AddFile("/drv/c/Tools Dir/zev", "");
    m.host.SetExecutablePath("/drv/c/Tools Dir/zev");
    DosServices& dos = m.Start();
    Text path;
    EXPECT_EQ(dos.ProgramPath(&path), kDosOk);
    EXPECT_EQ(path, c.path) << c.lfn;
  }
}

TEST(DosDrivesTest, HostSyntaxBecomesTheDosPathOfTheDriveThatHoldsIt) {
  MemoryDrives m;
  m.host.AddDirectory("/drv/c/tools/bin");
  m.host.AddDirectory("/drv/d/data");
  // The link lies under C's root but leads into D's, so a path through it belongs to D even when
  // its last names do not exist yet.
  m.host.AddSymlink("/drv/c/toD", "/drv/d/data");
  DosServices& dos = m.Start();
  struct Case {
    const char* arg;
    // Absolute host paths gain a drive, with "." and ".." worked out first. A relative one just
    // has its separators turned.
    const char* dos;
  } cases[] = {
      {"/drv/c/tools/./bin/../bin", "C:\\tools\\bin"},
      {"/drv/c", "C:\\"},
      {"/drv/c/toD/new/sub", "D:\\data\\new\\sub"},  // resolved through the link
      {"/drv/d/../c/nothing/..", "C:\\"},
      {"/etc/x", "Z:\\etc\\x"},
      {"/", "Z:\\"},
      {"tools/bin", "tools\\bin"},
      {"/?", "Z:\\?"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos.TranslateHostSyntax(c.arg), c.dos) << c.arg;
}

TEST(DosDrivesTest, HostNamesThatCannotBeDosPathsMakeTheWholePathMissing) {
  MemoryDrives m;
  m.host.AddDirectory("/drv/c/p/q");
  // One host name containing a backslash, beside the real directory q inside p. If the name were
  // split at the backslash, the calls below would reach or remove the wrong directory.
  m.host.AddDirectory("/drv/c/p\\q/sub");
  m.host.AddDirectory("/drv/c/co:lon");
  m.host.AddSymlink("/drv/c/link", "/drv/c/p\\q");
  for (const char* lfn : {"ZEVLFN=1", "ZEVLFN=0"}) {
    // Keeps the drive map in entry 0 and drops the ZEVLFN of the previous round, which would
    // otherwise be found first.
    m.environment.resize(1);
    m.environment.push_back(lfn);
    DosServices& dos = m.Start();
    for (const char* arg : {"/drv/c/p\\q", "/drv/c/p\\q/sub", "/drv/c/p\\q/new", "/drv/c/x\\y",
                            "/drv/c/co:lon", "/drv/c/link/sub", "/drv/c/tab\tname", "/drv/c/\\"}) {
      Text path = dos.TranslateHostSyntax(arg);
      Text out;
      EXPECT_EQ(dos.HostPathOf(path, &out), kDosPathNotFound) << lfn << " " << arg << " " << path;
      EXPECT_EQ(dos.RemoveDirectory(path), kDosPathNotFound) << arg << " " << path;
      EXPECT_EQ(dos.LongRemoveDirectory(path), kDosPathNotFound) << arg << " " << path;
      EXPECT_EQ(dos.LongMakeDirectory(path), kDosPathNotFound) << arg << " " << path;
      EXPECT_EQ(dos.ChangeDirectory(path), kDosPathNotFound) << arg << " " << path;
      EXPECT_FALSE(dos.DirectoryExists(path)) << arg << " " << path;
    }
    HostStat st;
    EXPECT_EQ(m.host.Stat("/drv/c/p/q", &st), kDosOk) << "never read as two names";
    EXPECT_EQ(m.host.Stat("/drv/c/p\\q/sub", &st), kDosOk);
  }
}

TEST(DosDrivesTest, TwentySixLettersLeaveNoneForTheHostRootAndTheMapIsRefused) {
  Text all;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Builds "A=/drv/A;B=/drv/B" and so on up to Z, with no separator before the first entry.
    all += Text(all.empty() ? "" : ";") + letter + "=/drv/" + letter;
  }
  MemoryDrives m;
  for (char letter = 'A'; letter <= 'Z'; ++letter) m.host.AddDirectory(Text("/drv/") + letter);
  m.environment[0] = "ZEVDRIVES=" + all;
  // With all 26 letters on existing directories and none of them on "/", the host root has no
  // letter left.
  EXPECT_FALSE(m.Start().DriveMapValid());
  // One letter that names no directory is free, and maps the host root.
  ASSERT_EQ(m.host.RemoveDirectory("/drv/Q"), kDosOk);
  DosServices& dos = m.Start();
  EXPECT_TRUE(dos.DriveMapValid());
  ASSERT_NE(dos.DriveOf('Q'), nullptr);
  EXPECT_TRUE(dos.DriveOf('Q')->substituted);
  // So does a letter of the 26 that maps the root itself.
  m.host.AddDirectory("/drv/Q");
  // Replaces the eight characters of "Q=/drv/Q" by "Q=/" in place, so all 26 letters stay named.
  m.environment[0] = "ZEVDRIVES=" + all.substr(0, all.find("Q=/drv/Q")) + "Q=/" +
                     all.substr(all.find("Q=/drv/Q") + 8);
  EXPECT_TRUE(m.Start().DriveMapValid()) << m.environment[0];
}

TEST(DosDrivesTest, CaseMapComesFromTheLocaleWithTheBuiltInTableAsFallback) {
  MemoryHost host;
  LocaleFacts facts;
  facts.hasCaseMap = false;
  host.SetLocale(facts);
  EXPECT_EQ(BuildCaseMapTable(host).image, CaseMapTable::BuiltIn().image);
  facts.hasCaseMap = true;
  // Entry i is the upper case of byte 128 + i, so 38 entries cover 128 to 165. All map to
  // themselves except entry 36, where 164 becomes 165.
  for (int i = 0; i < 38; ++i) facts.upper[i] = static_cast<uint8_t>(128 + i);
  facts.upper[164 - 128] = 165;
  host.SetLocale(facts);
  CaseMapTable table = BuildCaseMapTable(host);
  EXPECT_EQ(table.image, facts.upper);
  EXPECT_EQ(table.image[130 - 128], 130) << "the locale's map replaces every entry";
  DosServices dos(host);
  EXPECT_EQ(dos.CaseMap().image, facts.upper);
}

}  // namespace
}  // namespace zev::platform
