#include "commands/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "commands/banner.h"
#include "core/settings.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/run_testutil.h"
#include "isam/format.h"
#include "platform/dos/dos.h"
#include "platform/dos/short_alias.h"
#include "platform/memory/memory_host.h"

namespace zev {
namespace {

// What one SCAN left behind.
struct ScanResult {
  bool ended = false;
  // Starts at a value the tests never expect, so a result that was not filled in cannot pass for a
  // successful scan.
  int exitCode = -1;
  Text message;
  // The lines after the banner.
  std::vector<Text> lines;
};

// Splits at line feeds. A final line feed adds no empty line, but an empty line in between is
// kept: "a\n\nb\n" gives "a", "" and "b". The line counts in the tests rely on this, because SCAN
// prints a blank line before its totals.
std::vector<Text> SplitLines(const Text& out) {
  std::vector<Text> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == Text::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Drives C (/c) and D (/d) on an in-memory host; the database lives on Y.
class ScanTest : public RunFixture<> {
 protected:
  // ZEVSCANTHREADS is not among the variables, so ListingThreads falls back to
  // platform::DefaultListingThreads. Y is mapped for the database alone; the tests never name it
  // among the letters to scan, and so the database's own directory stays out of the counts.
  ScanTest() {
    host.AddDirectory("/c");
    host.AddDirectory("/d");
    host.AddDirectory("/db");
    host.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
    host.SetCurrentDirectoryPath("/c");
    settings.DatabaseBaseName = "Y:\\ZEV";
    settings.LongNameMode = true;
    environment = {"ZEVDRIVES=C=/c;D=/d;Y=/db"};
  }

  // The environment goes to the host before the run is built, so that entries a test has appended,
  // such as ZEVREM or ZEVSKIP, are in place for it. They stay in the member and apply to later
  // builds in the same test too.
  void Build() {
    host.SetEnvironment(environment);
    BuildRun();
  }

  // Runs SCAN of `letters` as a run does, ending as the top of the program
  // ends it: the database closed, the store stopped.
  ScanResult Scan(const Text& letters, bool build = true) {
    if (build) Build();
    settings.ScanDriveLetters = letters;
    host.ClearOutput();
    TreeRun run{settings, *dos, *console, *drives, *database};
    RunOutcome outcome = RunToEnd([&] { ScanCommand(run); });
    ScanResult result;
    result.ended = outcome.ended;
    result.exitCode = outcome.exitCode;
    result.message = outcome.message;
    std::vector<Text> lines = SplitLines(outcome.out);
    size_t banner = 0;
    for (const Text& line : BannerLines()) {
      if (banner < lines.size() && lines[banner] == console->Shown(line)) ++banner;
    }
    EXPECT_EQ(banner, BannerLines().size()) << outcome.out;
    result.lines.assign(lines.begin() + static_cast<long>(banner), lines.end());
    return result;
  }

  // The long paths of the database's live records, in key order, and their
  // records.
  std::vector<DirRecord> Records() {
    // With a new run the records come from the files, not from anything the scan left in memory.
    // What a test still needs from the scan's own run, such as its current directories, has to be
    // read before this call.
    Build();
    std::vector<DirRecord> out;
    database->StartStore();
    database->OpenDatabase();
    LiveRecordWalk walk(*database);
    while (walk.Next()) out.push_back(DecodeDirRecord(walk.Bytes()));
    database->CloseDatabase();
    database->StopStore();
    return out;
  }

  std::vector<Text> LongPaths() {
    std::vector<Text> paths;
    for (const DirRecord& r : Records()) paths.push_back(r.LongPath);
    return paths;
  }

  std::vector<Text> environment;
};

// The program writes the byte 0xFE and the console shows it as this character. A message handed to
// TerminateWithMessage does not pass through the console here, so expected messages keep the raw
// byte.
const Text kSquare = "\u25A0";

TEST_F(ScanTest, PrintsOneLinePerDriveAndTheTotals) {
  for (const char* d : {"/c/A", "/c/B", "/c/B/X", "/c/.hidden", "/c/.hidden/in"}) {
    host.AddDirectory(d);
  }
  host.AddFile("/c/file.txt", "x");
  // Each character counts as a drive letter, so the unmapped A and even the colon get a line of
  // their own. C counts 6: its root, A, B, B\X, .hidden and .hidden\in; the plain file adds
  // nothing. With the root of D the total is 7.
  ScanResult r = Scan("CDA:");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.lines, (std::vector<Text>{
                         kSquare + " Accessing drive C       6 direcories found",
                         kSquare + " Accessing drive D       1 direcories found",
                         kSquare + " Drive A not processed (invalid drive-type)",
                         kSquare + " Drive : not processed (invalid drive-type)",
                         "",
                         kSquare + " Collected:            7 unique directories",
                         kSquare + " Done",
                     }));
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\.hidden", "C:\\.hidden\\in", "C:\\A",
                                            "C:\\B", "C:\\B\\X", "D:\\"}));
}

TEST_F(ScanTest, ScanningADriveTwiceCountsEachDirectoryOnce) {
  host.AddDirectory("/c/A");
  ScanResult r = Scan("CC");
  // Two drive lines, the blank line, the total and the closing line. The count per drive is reset
  // before each pass and the second pass adds no new key, so it shows 0 while the total stays at
  // 2.
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[0], kSquare + " Accessing drive C       2 direcories found");
  EXPECT_EQ(r.lines[1], kSquare + " Accessing drive C       0 direcories found");
  EXPECT_EQ(r.lines[3], kSquare + " Collected:            2 unique directories");
}

TEST_F(ScanTest, SearchFileWrittenWithTheIndexIsTheOneAWalkOfTheKeysWrites) {
  // Two drives, descriptions, names that sort away from the walk's order
  // (a blank and an upper-case letter before the backslash's place), and
  // a condensed short path.
  for (const char* dir : {"/c/a b/x", "/c/a/x", "/c/A/y", "/c/a-b", "/d/one", "/d/one two/three"}) {
    host.AddDirectory(dir);
  }
  host.AddDirectory("/c/" + Text(60, 'n') + "/" + Text(40, 'm'));
  host.AddFile("/c/a/ZEV.DES", "the a directory\r\n");
  ScanResult r = Scan("CD");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  ASSERT_TRUE(host.FileExists("/db/ZEV.SRC"));
  EXPECT_FALSE(host.FileExists("/db/ZEV.SRN"));
  // Taken before the second file is produced from the keys, so that two separately made results
  // are compared.
  Text written = host.Contents("/db/ZEV.SRC");
  EXPECT_EQ(SearchFileOfAKeyWalk("/db/ZEV.SRC"), written);
}

TEST_F(ScanTest, ExcludedAndUnmappedLettersAreNotProcessed) {
  // The letter is given in lower case and still excludes D. Q is refused for another reason:
  // ZEVDRIVES has no entry for it.
  environment.push_back("ZEVREM=d");
  ScanResult r = Scan("DQC");
  ASSERT_EQ(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[0], kSquare + " Drive D not processed (invalid drive-type)");
  EXPECT_EQ(r.lines[1], kSquare + " Drive Q not processed (invalid drive-type)");
  EXPECT_EQ(r.lines[2], kSquare + " Accessing drive C       1 direcories found");
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\"}));
}

TEST_F(ScanTest, DrivesAndDirectoriesAreAsBeforeAfterwards) {
  host.AddDirectory("/c/A/B");
  host.AddDirectory("/d/SUB");
  Build();
  ASSERT_EQ(dos->ChangeDirectory("C:\\A\\B"), platform::kDosOk);
  // The order of the two changes matters: the second leaves D current, so SCAN's starting
  // directory is D:\SUB. Drives are numbered from A as 1, which makes C 3 and D 4 in the checks
  // below.
  ASSERT_EQ(dos->ChangeDirectory("D:\\SUB"), platform::kDosOk);
  ScanResult r = Scan("CD", /*build=*/false);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(dos->CurrentDrive(), 4);
  EXPECT_EQ(dos->GetCurrentDirectory(3), "C:\\A\\B");
  EXPECT_EQ(dos->GetCurrentDirectory(4), "D:\\SUB");
  EXPECT_EQ(host.CurrentDirectory(), "/d/SUB");
}

TEST_F(ScanTest, WalksNoLinkNoSystemMountAndNoUnlistableName) {
  host.AddDirectory("/c/A");
  host.AddSymlink("/c/A/loop", "/c");
  host.AddSymlink("/c/up", "/c/A");
  host.AddDirectory("/c/proc/1");
  host.AddMount({"/c/proc", "proc", 0, 21, "proc"});
  host.AddDirectory("/c/ram/inside");
  host.AddMount({"/c/ram", "tmpfs", 0, 40, "tmpfs"});
  host.AddDirectory("/c/data/deep");
  // A disk file system mounted below the drive's root is walked like an ordinary directory, in
  // contrast to the proc and tmpfs mounts above.
  host.AddMount({"/c/data", "xfs", 8, 1, "/dev/sda1"});
  host.AddDirectory("/c/back\\slash");
  host.AddDirectory("/c/co:lon");
  host.AddDirectory("/c/ctl\x01name");
  host.AddDirectory("/c/...");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\A", "C:\\data", "C:\\data\\deep"}));
}

TEST_F(ScanTest, DirectoriesThatCannotBeEnteredAreSkippedAndTheWalkGoesOn) {
  host.AddDirectory("/c/A");
  host.AddDirectory("/c/B/under");
  host.AddDirectory("/c/C");
  host.AddDirectory("/c/D/under");
  host.SetMode("/c/B", 0600);  // no search permission
  host.SetMode("/c/D", 0300);  // may be entered, not listed
  // The mode bits count only for a user other than root, and the owner's bits only for the owner.
  // The directories are therefore given to user 1000 as well, including the one the database is
  // written to.
  host.SetUserId(1000);
  for (const char* p : {"/c", "/c/A", "/c/B", "/c/B/under", "/c/C", "/c/D", "/c/D/under", "/db"}) {
    host.SetOwner(p, 1000);
  }
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\A", "C:\\C", "C:\\D"}));
}

TEST_F(ScanTest, TheWalkHoldsThirtyTwoLevels) {
  Text path = "/c";
  for (int i = 0; i < 40; ++i) {
    // The letters start again at a after z, so that 40 levels have one-character names and the
    // path stays short enough for depth alone to stop the walk.
    path += "/" + Text(1, static_cast<char>('a' + i % 26));
    host.AddDirectory(path);
  }
  host.AddDirectory("/c/z");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<DirRecord> records = Records();
  size_t deepest = 0;
  for (const DirRecord& rec : records) {
    // The number of backslashes is the level below the root: C:\a has one, C:\a\b two. The root's
    // path also has one, so it is left out of the comparison.
    size_t levels = std::count(rec.LongPath.begin(), rec.LongPath.end(), '\\');
    if (rec.LongPath != "C:\\") deepest = std::max(deepest, levels);
  }
  // The root and 31 levels below it; the sibling after the deep branch too.
  EXPECT_EQ(deepest, 31u);
  // The root, 31 levels of the deep branch, and the sibling z, which is reached only if the walk
  // goes on correctly after giving up on the deep branch.
  EXPECT_EQ(records.size(), 1u + 31u + 1u);
  EXPECT_EQ(r.lines[0], kSquare + " Accessing drive C      33 direcories found");
}

TEST_F(ScanTest, WhatIsTooLongOrTooDeepIsCountedAndNotWalked) {
  // Short forms: C:\S and 9 more per level of 8-character names; the
  // seventh level (67 characters) fits, the eighth (76) does not.
  Text shortTree = "/c/S";
  host.AddDirectory(shortTree);
  for (int i = 0; i < 9; ++i) {
    shortTree += "/ABCDEFG" + std::to_string(i);
    host.AddDirectory(shortTree);
  }
  // Long forms: 100-character names; the third level passes 254.
  Text longTree = "/c/L";
  for (int i = 0; i < 4; ++i) {
    longTree += "/" + Text(99, 'n') + std::to_string(i);
    host.AddDirectory(longTree);
  }
  // Depth: P is level 1, its 32 levels of D below reach level 33.
  Text deepTree = "/c/P";
  for (int i = 0; i < 33; ++i) {
    host.AddDirectory(deepTree);
    deepTree += "/D";
  }
  struct Mode {
    bool longNames;
    size_t shortLevels, longLevels, deepLevels;
    size_t condensed;
  } modes[] = {
      // With long names a short form that does not fit is condensed; the
      // third long level and level 32 are skipped.
      {true, 10, 3, 31, 2},
      // Without them the eighth short level is skipped; the long names'
      // aliases all fit.
      {false, 8, 5, 31, 0},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.longNames ? "long names" : "DOS names");
    settings.LongNameMode = m.longNames;
    ScanResult r = Scan("C");
    ASSERT_TRUE(r.ended);
    size_t shortLevels = 0, longLevels = 0, deepLevels = 0, condensed = 0;
    std::vector<Text> shortPaths;
    for (const DirRecord& rec : Records()) {
      EXPECT_LE(rec.ShortPath.size(), 67u);
      EXPECT_LE(rec.LongPath.size(), 254u);
      EXPECT_LE(PathDepth(rec.LongPath), 31);
      shortPaths.push_back(rec.ShortPath);
      if (IsCondensedShortPath(rec.ShortPath)) ++condensed;
      if (rec.LongPath.rfind("C:\\S", 0) == 0) ++shortLevels;
      if (rec.LongPath.rfind("C:\\L", 0) == 0) ++longLevels;
      if (rec.LongPath.rfind("C:\\P", 0) == 0) ++deepLevels;
    }
    EXPECT_EQ(shortLevels, m.shortLevels);
    EXPECT_EQ(longLevels, m.longLevels);
    EXPECT_EQ(deepLevels, m.deepLevels);
    EXPECT_EQ(condensed, m.condensed);
    std::sort(shortPaths.begin(), shortPaths.end());
    EXPECT_EQ(std::adjacent_find(shortPaths.begin(), shortPaths.end()), shortPaths.end());
    // Two directories were stopped at, whatever lies below them.
    // Its count's last digit stands under the Collected count's.
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[3],
              kSquare + " Skipped:              2 directories too long or too deep to record");
    EXPECT_EQ(r.lines[2].find(" unique directories"), r.lines[3].find(" directories too long"))
        << r.lines[2] << "\n"
        << r.lines[3];
  }
}

TEST_F(ScanTest, DirectoriesNamedInZevskipAreLeftOutWithEverythingBelow) {
  const char* dirs[] = {"/c/p",
                        "/c/p/.git",
                        "/c/p/.git/objects",
                        "/c/p/.github",
                        "/c/p/web",
                        "/c/p/web/node_modules",
                        "/c/p/web/node_modules/x",
                        "/c/x",
                        "/c/x/tmp",
                        "/c/x/tmp/a",
                        "/c/x/tmp/a/b",
                        "/c/x/tmpfile",
                        "/c/q/build/tmp",
                        "/c/q/rebuild/tmp"};
  for (const char* d : dirs) host.AddDirectory(d);
  std::vector<Text> all;
  {
    // Set and empty: nothing is skipped (not even the default list's .git).
    environment.push_back("ZEVSKIP=");
    ScanResult r = Scan("C");
    ASSERT_TRUE(r.ended);
    all = LongPaths();
    ASSERT_EQ(all.size(), std::size(dirs) + 4);  // with C:\, C:\q, C:\q\build and rebuild
  }
  environment.back() = "ZEVSKIP=.git;node_modules/;/c/x/tmp/*;build/tmp;;";
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<Text> expected;
  for (const Text& p : all) {
    bool out = p.find(".git\\") != Text::npos || p.ends_with(".git") ||
               p.find("node_modules") != Text::npos || p.starts_with("C:\\x\\tmp\\") ||
               p == "C:\\q\\build\\tmp";
    if (!out) expected.push_back(p);
  }
  EXPECT_EQ(LongPaths(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "C:\\x\\tmp"), expected.end());
  EXPECT_NE(std::find(expected.begin(), expected.end(), "C:\\p\\.github"), expected.end());
  EXPECT_NE(std::find(expected.begin(), expected.end(), "C:\\q\\rebuild\\tmp"), expected.end());
}

// ZEVSKIP unset: the stores of version control and the temporary and spool
// trees are left out; set and empty, everything is walked.
TEST_F(ScanTest, TheDefaultSkipListLeavesOutVersionControlAndTemporaryTrees) {
  environment = {"ZEVDRIVES=C=/;Y=/db"};
  for (const char* d : {"/proj/.git/objects/ab", "/proj/.hg/store", "/proj/src", "/proj/.gitx",
                        "/tmp/x", "/var/tmp/y", "/var/spool/z", "/var/lib/keep",
                        "/var/lib/schroot/s", "/home/.ecryptfs/u", "/home/u/tmp"}) {
    host.AddDirectory(d);
  }
  ASSERT_EQ(Scan("C").exitCode, 0);
  EXPECT_EQ(LongPaths(),
            (std::vector<Text>{"C:\\", "C:\\c", "C:\\d", "C:\\home", "C:\\home\\u",
                               "C:\\home\\u\\tmp", "C:\\proj", "C:\\proj\\.gitx", "C:\\proj\\src",
                               "C:\\var", "C:\\var\\lib", "C:\\var\\lib\\keep"}));
  environment.push_back("ZEVSKIP=");
  ASSERT_EQ(Scan("C").exitCode, 0);
  std::vector<Text> all = LongPaths();
  for (const char* p :
       {"C:\\proj\\.git\\objects\\ab", "C:\\proj\\.hg\\store", "C:\\tmp\\x", "C:\\var\\tmp\\y",
        "C:\\var\\spool\\z", "C:\\var\\lib\\schroot\\s", "C:\\home\\.ecryptfs\\u"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p;
  }
  EXPECT_EQ(all.size(), 27u);
}

// A bind mount shows a tree that is walked where its file system is mounted:
// it is walked once. A subvolume that no other mount shows (btrfs's /@home)
// is walked as any mount is.
TEST_F(ScanTest, ABindMountIsWalkedOnce) {
  for (const char* d : {"/c/data/sub/leaf", "/c/mnt/view/leaf", "/c/vol/sub/leaf",
                        "/c/mnt/vsub/leaf", "/c/other/o"}) {
    host.AddDirectory(d);
  }
  host.AddMount({"/c/data", "ext4", 8, 1, "/dev/sda1"});
  host.AddMount({"/c/mnt/view", "ext4", 8, 1, "/dev/sda1", "/sub"});
  host.AddMount({"/c/other", "btrfs", 0, 50, "/dev/sdb", "/@"});
  host.AddMount({"/c/vol", "btrfs", 0, 50, "/dev/sdb", "/@vol"});
  host.AddMount({"/c/mnt/vsub", "btrfs", 0, 50, "/dev/sdb", "/@vol/sub"});
  for (const char* threads : {"ZEVSCANTHREADS=0", "ZEVSCANTHREADS=2"}) {
    environment = {"ZEVDRIVES=C=/c;D=/d;Y=/db", threads, "ZEVSKIP="};
    ASSERT_EQ(Scan("C").exitCode, 0) << threads;
    EXPECT_EQ(LongPaths(),
              (std::vector<Text>{"C:\\", "C:\\data", "C:\\data\\sub", "C:\\data\\sub\\leaf",
                                 "C:\\mnt", "C:\\other", "C:\\other\\o", "C:\\vol", "C:\\vol\\sub",
                                 "C:\\vol\\sub\\leaf"}))
        << threads;
  }
}

// A host fact that cannot be read is no empty answer: the scan ends with
// the line that names it and the previous database stays byte for byte
// (before, every drive was "not processed" and an empty database replaced it).
TEST_F(ScanTest, UnreadableDriveFactsEndTheScanAndKeepTheDatabase) {
  host.AddDirectory("/c/KEPT");
  ASSERT_EQ(Scan("C").exitCode, 0);
  const Text data = host.Contents("/db/ZEV.DAT");
  const Text index = host.Contents("/db/ZEV.IX");
  ASSERT_FALSE(data.empty());
  enum class Fails { kMounts, kRemovable, kDriveMap, kRoot };
  struct Case {
    Fails fails;
    platform::DosCode code;
    const char* message;
  } cases[] = {
      {Fails::kMounts, platform::kDosTooManyOpenFiles,
       "\xFE Unable to read the mount table: Too many open files"},
      {Fails::kMounts, platform::kDosFileNotFound,
       "\xFE Unable to read the mount table: No such file or directory"},
      {Fails::kRemovable, platform::kDosInsufficientMemory,
       "\xFE Unable to read the removable flag of device 254:0: Cannot allocate memory"},
      // The drive's directory cannot be looked at or its root entered for
      // want of a descriptor: no drive of another kind.
      {Fails::kDriveMap, platform::kDosTooManyOpenFiles,
       "\xFE Unable to read /c: Too many open files"},
      {Fails::kRoot, platform::kDosInsufficientMemory,
       "\xFE Unable to read C:\\: Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    if (c.fails == Fails::kMounts) host.FailMounts(c.code);
    if (c.fails == Fails::kRemovable) host.FailRemovable(c.code);
    if (c.fails == Fails::kDriveMap) host.FailPath("/c", c.code);
    if (c.fails == Fails::kRoot) {
      Build();
      host.FailPath("/c", c.code);
    }
    ScanResult r = Scan("C", c.fails != Fails::kRoot);
    EXPECT_EQ(r.exitCode, kExitMessage) << c.message;
    EXPECT_EQ(r.message, c.message);
    for (const Text& line : r.lines) {
      EXPECT_EQ(line.find("not processed"), Text::npos) << line;
      EXPECT_EQ(line.find("Collected"), Text::npos) << line;
    }
    EXPECT_EQ(host.Contents("/db/ZEV.DAT"), data) << c.message;
    EXPECT_EQ(host.Contents("/db/ZEV.IX"), index) << c.message;
    host.FailMounts(platform::kDosOk);
    host.FailRemovable(platform::kDosOk);
    host.FailPath("/c", platform::kDosOk);
    EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
  }
}

// 32,769 subdirectories whose names share their readable prefix and
// extension use up the aliases of the first level: the walk of either kind
// ends (before, it never did), and every record has a short path of its own.
TEST_F(ScanTest, ADirectoryOfMoreSiblingsThanOnePrefixHasAliasesIsWalked) {
  for (int i = 0; i <= 32768; ++i) host.AddDirectory("/c/t/cur-" + std::to_string(i) + ".host");
  for (const char* threads : {"ZEVSCANTHREADS=0", "ZEVSCANTHREADS=2"}) {
    environment = {"ZEVDRIVES=C=/c;D=/d;Y=/db", threads};
    ASSERT_EQ(Scan("C").exitCode, 0) << threads;
    std::vector<DirRecord> records = Records();
    ASSERT_EQ(records.size(), 32771u) << threads;
    std::set<Text> shortPaths;
    size_t secondLevel = 0;
    for (const DirRecord& r : records) {
      shortPaths.insert(r.ShortPath);
      if (r.ShortPath.rfind("C:\\T\\CUR~", 0) == 0) ++secondLevel;
    }
    EXPECT_EQ(shortPaths.size(), records.size()) << threads;
    EXPECT_EQ(secondLevel, 1u) << threads;
  }
}

TEST_F(ScanTest, ZevskipNeverLeavesOutADrivesRoot) {
  host.AddDirectory("/d/A");
  // The entries match the root of D by its name and by its host path, and the root of C by its
  // host path. ScanCommand adds a drive's root before it starts the walk, and D\A below the root
  // has to be found as well.
  environment.push_back("ZEVSKIP=d;/d;/c");
  ScanResult r = Scan("CD");
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "D:\\", "D:\\A"}));
}

TEST_F(ScanTest, NoSkippedLineWhenNothingWasSkipped) {
  host.AddDirectory("/c/A");
  ScanResult r = Scan("C");
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[3], kSquare + " Done");
}

TEST_F(ScanTest, CondensedRecordsTakeTheirDescriptionFromTheDirectory) {
  Text tree = "/c/S";
  // Nine levels below C:\S make a short form of 4 + 9 * 9 = 85 characters, beyond the 67 that fit,
  // so the deepest record keeps a condensed path. The description has to come from the directory
  // itself.
  for (int i = 0; i < 9; ++i) tree += "/ABCDEFG" + std::to_string(i);
  host.AddDirectory(tree);
  host.AddFile(tree + "/ZEV.DES", "deep one\n");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  bool found = false;
  for (const DirRecord& rec : Records()) {
    if (NamePart(rec.LongPath) != "ABCDEFG8") continue;
    // Without this flag the test would pass when no record has the name looked for, since the
    // checks in the loop would never run.
    found = true;
    EXPECT_TRUE(IsCondensedShortPath(rec.ShortPath));
    EXPECT_EQ(NamePart(rec.ShortPath), "ABCDEFG8");
    EXPECT_EQ(rec.Description, "deep one");
  }
  EXPECT_TRUE(found);
}

TEST_F(ScanTest, WithoutLongNamesBothPathsAreTheShortForm) {
  settings.LongNameMode = false;
  host.AddDirectory("/c/Program Files");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  for (const DirRecord& rec : records) EXPECT_EQ(rec.LongPath, rec.ShortPath);
  EXPECT_NE(records[1].ShortPath, "C:\\Program Files");
}

TEST_F(ScanTest, LongNamesGiveTheLongPathBesideTheShortOne) {
  host.AddDirectory("/c/Program Files");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].LongPath, "C:\\Program Files");
  Text alias;
  Build();
  // The expected alias is asked of the DOS services instead of being written out, so the test
  // holds whatever number the alias gets.
  ASSERT_EQ(dos->ShortPathName(true, "C:\\Program Files", &alias), platform::kDosOk);
  EXPECT_EQ(records[1].ShortPath, alias);
}

TEST_F(ScanTest, ADescriptionFileGivesTheDirectoryItsDescription) {
  host.AddDirectory("/c/TOOLS");
  host.AddFile("/c/TOOLS/ZEV.DES", "My tools\r\n");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Description, "My tools");
  EXPECT_EQ(records[0].Description, "");
}

TEST_F(ScanTest, TheDescriptionFileIsFoundAsDosFindsItsName) {
  host.AddFile("/c/ZEV.DES", "Root");              // the root's, read before the walk
  host.AddFile("/c/lower/zev.des", "Lower case");  // equal once upper-cased
  host.AddFile("/c/Mixed/Zev.Des", "Mixed case");
  // CouldBeDescription goes by the name alone, so this directory passes it. The description must
  // still stay empty, and the directory gets a record of its own.
  host.AddDirectory("/c/dir/ZEV.DES");  // a directory is no description
  host.AddFile("/c/none/ZEV.DESX", "not the name");
  host.AddFile("/c/none/XZEV.DES", "not the name");
  ScanResult r = Scan("C");
  ASSERT_TRUE(r.ended);
  std::vector<std::pair<Text, Text>> described;
  for (const DirRecord& rec : Records()) described.push_back({rec.LongPath, rec.Description});
  EXPECT_EQ(described, (std::vector<std::pair<Text, Text>>{{"C:\\", "Root"},
                                                           {"C:\\Mixed", "Mixed case"},
                                                           {"C:\\dir", ""},
                                                           {"C:\\dir\\ZEV.DES", ""},
                                                           {"C:\\lower", "Lower case"},
                                                           {"C:\\none", ""}}));
}

// A file system with names found in any case, 8.3 names and attributes of
// its own (as Windows has): both walks record the volume's short names,
// hidden directories and the descriptions of hidden and system files, and
// leave out what is marked system.
TEST_F(ScanTest, OnAFileSystemOfItsOwnNamesAndAttributesBothWalksAgree) {
  host.AddDirectory("/c/Program Files/Sub");
  host.AddDirectory("/c/$Recycle.Bin/inside");
  host.AddDirectory("/c/.config");
  host.AddDirectory("/c/Hidden");
  host.AddFile("/c/desc/ZEV.DES", "Described\r\n");
  host.SetShortName("/c/Program Files", "PROGRA~1");
  host.SetOwnAttributes("/c/$Recycle.Bin", platform::kAttrSystem | platform::kAttrHidden);
  host.SetOwnAttributes("/c/Hidden", platform::kAttrHidden);
  host.SetOwnAttributes("/c/desc/ZEV.DES", platform::kAttrSystem | platform::kAttrHidden);
  host.SetNaming({true, true, false});
  const Text config = platform::GeneratedAlias(".config");
  for (const char* threads : {"ZEVSCANTHREADS=0", "ZEVSCANTHREADS=2"}) {
    environment = {"ZEVDRIVES=C=/c;D=/d;Y=/db", threads};
    ASSERT_EQ(Scan("C").exitCode, 0) << threads;
    std::vector<std::vector<Text>> recorded;
    for (const DirRecord& r : Records())
      recorded.push_back({r.LongPath, r.ShortPath, r.Description});
    EXPECT_EQ(recorded, (std::vector<std::vector<Text>>{
                            {"C:\\", "C:\\", ""},
                            {"C:\\.config", "C:\\" + config, ""},
                            {"C:\\Hidden", "C:\\HIDDEN", ""},
                            {"C:\\Program Files", "C:\\PROGRA~1", ""},
                            {"C:\\Program Files\\Sub", "C:\\PROGRA~1\\SUB", ""},
                            {"C:\\desc", "C:\\DESC", "Described"},
                        }))
        << threads;
  }
}

TEST_F(ScanTest, AnOldDatabaseIsReplacedEvenWhenReadOnly) {
  host.AddDirectory("/c/OLD");
  ASSERT_TRUE(Scan("C").ended);
  Build();
  // The new files are built under other names and then renamed into place, so the attribute on the
  // old data file must not stop the replacement.
  ASSERT_EQ(dos->SetFileAttributes("Y:\\ZEV.DAT", platform::kAttrReadOnly), platform::kDosOk);
  EXPECT_EQ(host.RemoveDirectory("/c/OLD"), platform::kDosOk);
  host.AddDirectory("/c/NEW");
  ScanResult r = Scan("C");
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\NEW"}));
}

TEST_F(ScanTest, AStoreFailureEndsTheRunAndLeavesThePreviousDatabase) {
  // A write while the records go out: in bulk there are only a few writes,
  // one insert a key makes one or more a record.
  struct Case {
    bool bulk;
    uint64_t failingWrite;
  } cases[] = {{true, 4}, {false, 20}};
  host.AddDirectory("/c/KEPT");
  for (int i = 0; i < 30; ++i) host.AddDirectory("/c/D" + std::to_string(i));
  for (const Case& c : cases) {
    ASSERT_EQ(host.RemoveDirectory("/c/KEPT"), platform::kDosOk);
    host.AddDirectory("/c/KEPT");
    // The old database is to hold just the root and KEPT. The thirty directories return after that
    // scan, so the failing run has 32 records to write and its failure falls within that work.
    for (int i = 0; i < 30; ++i) (void)host.RemoveDirectory("/c/D" + std::to_string(i));
    ASSERT_EQ(Scan("C").exitCode, 0);
    Text oldData = host.Contents("/db/ZEV.DAT");
    Text oldIndex = host.Contents("/db/ZEV.IX");
    for (int i = 0; i < 30; ++i) host.AddDirectory("/c/D" + std::to_string(i));
    Build();
    database->UseBulkAdding(c.bulk);
    faults->FailWrite(c.failingWrite, 5);
    ScanResult r = Scan("C", /*build=*/false);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, kExitMessage) << c.bulk;
    // Just the start is compared, because the error number depends on which operation the failing
    // write belongs to.
    EXPECT_EQ(r.message.rfind("Btree error ", 0), 0u) << r.message;
    EXPECT_EQ(host.Contents("/db/ZEV.DAT"), oldData);
    EXPECT_EQ(host.Contents("/db/ZEV.IX"), oldIndex);
    EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
    // The next writer removes what the failed run built.
    ASSERT_EQ(Scan("C").exitCode, 0);
    EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.DAT"));
    EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.IX"));
    EXPECT_EQ(LongPaths().size(), 32u);
  }
}

// The bulk fill against one insert a key, on a tree made to collide: names
// equal but for case or for blanks at the end, long names near the limits,
// deep paths, UTF-8, description files, a drive scanned twice. Both give the
// same lines, the same data file byte for byte, and the same records under
// the same numbers in key order.
TEST_F(ScanTest, BulkFillingGivesWhatOneInsertAKeyGives) {
  std::vector<Text> dirs;
  // The last name already has the shape of a generated alias, so the aliases made for other names
  // must get along with it.
  for (const char* name : {"Foo", "FOO", "foo", "a", "a ", "a  ", " a", "\xC3\xA9t\xC3\xA9",
                           "\xC3\x89T\xC3\x89", "Caf\xC3\xA9 Bar", "x.y.z", "LONGNAME~1"}) {
    dirs.push_back(Text("/c/") + name);
    dirs.push_back(Text("/c/") + name + "/sub");
    dirs.push_back(Text("/d/") + name);
  }
  Text deep = "/c/deep";
  // With 34 levels the branch passes the 31 that are recorded, so the line about skipped
  // directories is part of the comparison as well.
  for (int i = 0; i < 34; ++i) {
    dirs.push_back(deep);
    deep += i % 2 ? "/Dir " : "/dir";
  }
  Text wide = "/d/w";
  for (int i = 0; i < 4; ++i) {
    // Each level adds 62 characters, a separator, 60 letters and a blank, to the 4 of D:\w. The
    // fourth level comes to 252, just inside the 254 a long path may have.
    wide += "/" + Text(60, static_cast<char>('m' + i)) + " ";
    dirs.push_back(wide);
  }
  // Gives 300 distinct names, 0 to 149 and the same numbers followed by x.
  for (int i = 0; i < 300; ++i)
    dirs.push_back("/d/many/" + std::to_string(i % 150) + (i < 150 ? "" : "x"));
  for (const Text& d : dirs) {
    // Adds each parent first: for /c/Foo/sub these are /c and /c/Foo. The search starts at 1 to
    // pass over the leading slash.
    for (size_t at = d.find('/', 1); at != Text::npos; at = d.find('/', at + 1)) {
      host.AddDirectory(d.substr(0, at));
    }
    host.AddDirectory(d);
  }
  host.AddFile("/c/Foo/ZEV.DES", "the foo\r\nsecond");
  host.AddFile("/d/many/7/zev.des", "seven");
  for (bool longNames : {true, false}) {
    settings.LongNameMode = longNames;
    struct Outcome {
      ScanResult result;
      Text data;
      std::vector<std::pair<RecordRef, Text>> records;
    } outcomes[2];
    // Index 0 holds the result of one insert a key and index 1 that of the bulk fill. The data
    // file is copied out at once because the next scan replaces it.
    for (int bulk = 0; bulk < 2; ++bulk) {
      Build();
      database->UseBulkAdding(bulk == 1);
      outcomes[bulk].result = Scan("CDC", /*build=*/false);
      outcomes[bulk].data = host.Contents("/db/ZEV.DAT");
      Build();
      database->StartStore();
      database->OpenDatabase();
      LiveRecordWalk walk(*database);
      while (walk.Next()) {
        outcomes[bulk].records.emplace_back(
            walk.Ref(), Text(reinterpret_cast<const char*>(walk.Bytes().data()), kDirRecordSize));
      }
      database->CloseDatabase();
      database->StopStore();
    }
    EXPECT_EQ(outcomes[1].result.exitCode, 0) << outcomes[1].result.message;
    EXPECT_EQ(outcomes[1].result.lines, outcomes[0].result.lines) << longNames;
    EXPECT_EQ(outcomes[1].data, outcomes[0].data) << longNames;
    EXPECT_EQ(outcomes[1].records, outcomes[0].records) << longNames;
    // Guards against two results that agree only because little was walked; the directories under
    // D:\many alone number 300.
    EXPECT_GT(outcomes[1].records.size(), 300u);
    EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.RUN"));
  }
}

// A write cut short anywhere in a bulk SCAN ends it with 10075 (the
// records' blocks before the drive's count is shown, the index at the end)
// and leaves the old database serving.
TEST_F(ScanTest, AShortWriteEndsABulkScanWith10075AndKeepsTheOldDatabase) {
  host.AddDirectory("/c/KEPT");
  ASSERT_EQ(Scan("C").exitCode, 0);
  Text oldData = host.Contents("/db/ZEV.DAT");
  for (int i = 0; i < 30; ++i) host.AddDirectory("/d/D" + std::to_string(i));
  Build();
  // Counts the writes of one undisturbed scan of D, so that the loop below can shorten each of
  // them in turn.
  uint64_t before = faults->Writes();
  ASSERT_EQ(Scan("D", /*build=*/false).exitCode, 0);
  uint64_t writes = faults->Writes() - before;
  int failed = 0;
  for (uint64_t n = 1; n <= writes; ++n) {
    ASSERT_EQ(Scan("C").exitCode, 0);
    oldData = host.Contents("/db/ZEV.DAT");
    Build();
    faults->ShortenWrite(n);
    ScanResult r = Scan("D", /*build=*/false);
    // ScanCommand ignores the result of WriteSearchFile, so a shortened write need not end the
    // run. Such rounds are passed over, and the count of failures at the end makes sure that not
    // all of them were.
    if (r.exitCode == 0) continue;
    ++failed;
    EXPECT_EQ(r.message, StoreErrorLine(10075)) << n;
    // The full count for D is its root and 30 directories, 31. ScanCommand prints nothing between
    // the drive's line and the blank line after the new files are in place, so that line must be
    // the last one.
    bool countShown = std::any_of(r.lines.begin(), r.lines.end(), [](const Text& l) {
      return l.find("31 direcories") != Text::npos;
    });
    // Only a write after the records (the index, the put in place) comes
    // after the drive's count.
    if (countShown) {
      EXPECT_NE(r.lines.back().find("direcories found"), Text::npos) << n;
    }
    // The old records are demanded only while the old data file is still there; a failure after
    // the files were exchanged leaves the new one.
    if (host.Contents("/db/ZEV.DAT") == oldData) {
      EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"})) << n;
    }
  }
  EXPECT_GT(failed, 0);
}

TEST_F(ScanTest, ARunThatStopsDeadAtAnyWriteLeavesTheOldOrTheNewDatabase) {
  host.AddDirectory("/c/OLD");
  ASSERT_EQ(Scan("C").exitCode, 0);
  ASSERT_EQ(host.RemoveDirectory("/c/OLD"), platform::kDosOk);
  for (const char* d : {"/c/N1", "/c/N2", "/c/N2/X"}) host.AddDirectory(d);
  Build();
  ASSERT_EQ(Scan("C", /*build=*/false).exitCode, 0);
  uint64_t writes = faults->Writes();
  ASSERT_GT(writes, 3u);
  const std::vector<Text> oldPaths{"C:\\", "C:\\OLD"};
  const std::vector<Text> newPaths{"C:\\", "C:\\N1", "C:\\N2", "C:\\N2\\X"};
  int oldSeen = 0;
  int newSeen = 0;
  int marked = 0;
  // Both ends are included: with 0 the run writes nothing at all, and with the full count it is
  // not cut short.
  for (uint64_t n = 0; n <= writes; ++n) {
    // The old database again, then a run that stops dead after n writes.
    ASSERT_EQ(host.RemoveDirectory("/c/N2/X"), platform::kDosOk);
    ASSERT_EQ(host.RemoveDirectory("/c/N2"), platform::kDosOk);
    ASSERT_EQ(host.RemoveDirectory("/c/N1"), platform::kDosOk);
    host.AddDirectory("/c/OLD");
    ASSERT_EQ(Scan("C").exitCode, 0);
    ASSERT_EQ(host.RemoveDirectory("/c/OLD"), platform::kDosOk);
    for (const char* d : {"/c/N1", "/c/N2", "/c/N2/X"}) host.AddDirectory(d);
    Build();
    faults->StopAfterWrites(n);
    // How this run ends is not checked, as only the files it leaves matter to the next run.
    Scan("C", /*build=*/false);

    Build();
    database->StartStore();
    Text refused;
    try {
      // A refusal ends the run by throwing RunEnded, so its message is caught here. An empty text
      // afterwards means that the database opened and its paths can be compared.
      database->OpenDatabaseForReading();
    } catch (const RunEnded& ended) {
      refused = ended.message;
    }
    database->CloseDatabase();
    database->StopStore();
    if (!refused.empty()) {
      // Only between the two renames and the clearing of the mark: the
      // marked data file asks for REORG, never for a new SCAN.
      EXPECT_EQ(refused, StoreErrorLine(10010)) << n;
      ++marked;
      continue;
    }
    std::vector<Text> paths = LongPaths();
    EXPECT_TRUE(paths == oldPaths || paths == newPaths) << "after " << n << " writes";
    oldSeen += paths == oldPaths;
    newSeen += paths == newPaths;
  }
  // Both kinds must turn up, which shows that the loop really crossed the moment of the
  // replacement.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
  EXPECT_LE(marked, 1) << "only the clearing of the mark lies between the renames and the end";
}

TEST_F(ScanTest, ADatabaseAnotherRunChangesIsNeitherDeletedNorReplaced) {
  host.AddDirectory("/c/KEPT");
  ASSERT_TRUE(Scan("C").ended);
  Build();  // the run is over: its locks are gone
  // Another run (an MD, say) holds the writer lock.
  platform::DosServices otherDos(host);
  Store otherStore(otherDos);
  Database other(settings, otherDos, *console, otherStore);
  DatabaseLock held = other.LockForWriting();

  host.AddDirectory("/c/NEW");
  ScanResult r = Scan("C");
  EXPECT_EQ(r.exitCode, kExitMessage);
  EXPECT_EQ(r.message, StoreErrorLine(10140));
  EXPECT_EQ(r.lines.size(), 0u) << "nothing walked";
  EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.DAT"));
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
}

TEST_F(ScanTest, AReaderDelaysOnlyThePutInPlaceAndKeepsTheOldDatabase) {
  host.AddDirectory("/c/KEPT");
  ASSERT_TRUE(Scan("C").ended);
  Build();
  // A CD reading the database: the scan walks and builds, and cannot put its
  // files in place while the reader reads (the in-memory host does not wait).
  platform::DosServices otherDos(host);
  Store otherStore(otherDos);
  Database reader(settings, otherDos, *console, otherStore);
  DatabaseLock reading = reader.BeginReading();
  host.AddDirectory("/c/NEW");
  ScanResult r = Scan("C");
  EXPECT_EQ(r.message, StoreErrorLine(10140));
  ASSERT_GE(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], kSquare + " Accessing drive C       3 direcories found");
  reading.Release();
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
  EXPECT_EQ(Scan("C").exitCode, 0);
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT", "C:\\NEW"}));
}

TEST_F(ScanTest, AnInterruptedReorgsFilesAreRemovedWhenTheNewDatabaseIsInPlace) {
  host.AddDirectory("/c/A");
  // Neither text is a valid database file. SCAN takes nothing from these files and merely removes
  // them.
  host.AddFile("/db/ZEV.SAV", "old records");
  host.AddFile("/db/ZEV.NEW", "half a file");
  ScanResult r = Scan("C");
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_FALSE(host.FileExists("/db/ZEV.SAV"));
  EXPECT_FALSE(host.FileExists("/db/ZEV.NEW"));
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\A"}));
}

TEST_F(ScanTest, AListingThatFailsForLackOfResourcesEndsTheScanAndKeepsTheOldDatabase) {
  host.AddDirectory("/c/KEPT");
  ASSERT_EQ(Scan("C").exitCode, 0);
  struct Case {
    platform::DosCode code;
    const char* reason;
  } cases[] = {{platform::kDosTooManyOpenFiles, "Too many open files"},
               {platform::kDosInsufficientMemory, "Cannot allocate memory"},
               {platform::kDosDriveNotReady, "Input/output error"}};
  host.AddDirectory("/c/big/deep");
  for (const Case& c : cases) {
    // The failure is set on the host, so it outlasts the new run that Scan builds.
    host.FailPath("/c/big", c.code);
    ScanResult r = Scan("C");
    EXPECT_EQ(r.exitCode, kExitMessage);
    EXPECT_EQ(r.message, "\xFE Unable to read C:\\big: " + Text(c.reason) +
                             ", add it to ZEVSKIP to leave it out");
    EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
  }
  // Vanished or refused: left out, and the scan succeeds.
  for (platform::DosCode skipped : {platform::kDosAccessDenied, platform::kDosPathNotFound}) {
    host.FailPath("/c/big", skipped);
    ScanResult r = Scan("C");
    EXPECT_EQ(r.exitCode, 0) << r.message;
    // The list is the same as after the failures above, because big and what lies below it are
    // left out. The exit code is what tells this new database from the old one.
    EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\KEPT"}));
  }
}

// The renames are made durable before the data file is marked clean: a
// directory that cannot be synced ends the run with the store's line, and
// the marked data file asks for REORG instead of passing for clean.
TEST_F(ScanTest, ADirectoryThatCannotBeSyncedAfterThePutInPlaceLeavesTheDatabaseAskingForReorg) {
  host.AddDirectory("/c/A");
  host.FailDirectorySyncs(platform::kDosDriveNotReady);
  ScanResult r = Scan("C");
  EXPECT_EQ(r.exitCode, kExitMessage);
  EXPECT_EQ(r.message.rfind("Btree error ", 0), 0u) << r.message;
  Text dat = host.Contents("/db/ZEV.DAT");
  // Makes sure the file reaches past the mark before that byte is read.
  ASSERT_GT(dat.size(), isam::kUpdateMarkOffset);
  EXPECT_EQ(dat[isam::kUpdateMarkOffset], 1);
  host.FailDirectorySyncs(platform::kDosOk);
  // A new SCAN builds its database afresh, so the mark on the old data file does not stop it, and
  // the file put in its place is unmarked.
  ASSERT_EQ(Scan("C").exitCode, 0);
  EXPECT_EQ(host.Contents("/db/ZEV.DAT")[isam::kUpdateMarkOffset], 0);
  EXPECT_EQ(LongPaths(), (std::vector<Text>{"C:\\", "C:\\A"}));
}

// A host with drive letters of its own (Windows): SCAN walks the system's
// letters, each by its kind, and ZEVDRIVES plays no part.
TEST_F(ScanTest, OnTheSystemsOwnLettersEachDriveIsTakenByItsKind) {
  for (const char* d : {"C:/A/B", "D:/X", "E:/cd", "F:/", "Y:/"}) host.AddDirectory(d);
  host.FailPath("F:/", platform::kDosDriveNotReady);
  auto letter = [](char l, platform::SystemDriveKind kind, const char* target = "") {
    platform::SystemDrive d;
    d.letter = l;
    d.root = Text(1, l) + ":/";
    d.currentDirectory = d.root;
    d.kind = kind;
    d.target = target;
    return d;
  };
  using Kind = platform::SystemDriveKind;
  host.SetSystemDrives({letter('C', Kind::kFixed), letter('D', Kind::kFixed),
                        letter('E', Kind::kCdrom), letter('F', Kind::kRemovable),
                        letter('S', Kind::kSubstituted, "C:/A"), letter('Y', Kind::kFixed)});
  host.SetCurrentDirectoryPath("C:/");
  environment = {"ZEVDRIVES=C=/nowhere;C=/twice"};
  settings.IncludeCdromDrives = true;
  settings.IncludeFloppyDrives = true;
  ScanResult r = Scan("CDESF");
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.lines, (std::vector<Text>{
                         kSquare + " Accessing drive C       3 direcories found",
                         kSquare + " Accessing drive D       2 direcories found",
                         kSquare + " Accessing drive E       2 direcories found",
                         kSquare + " Drive S not processed (invalid drive-type)",
                         kSquare + " Drive F not processed (invalid drive-type)",
                         "",
                         kSquare + " Collected:            7 unique directories",
                         kSquare + " Done",
                     }));
  EXPECT_EQ(LongPaths(),
            (std::vector<Text>{"C:\\", "C:\\A", "C:\\A\\B", "D:\\", "D:\\X", "E:\\", "E:\\cd"}));
}

}  // namespace
}  // namespace zev
