// SCAN end to end: the real binary on fixture drives under the build
// directory. The database it writes is read back straight from the data file
// (slot 0 the header, slots 1 and up the 359-byte records), and what it
// recorded is held against an independent lister, find -type d, less exactly
// what the walk's rules exclude.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "isam/format.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 359;

struct StoredDirectory {
  std::string longPath;
  std::string shortPath;
  std::string description;
};

std::string Field(const std::string& slot, size_t offset, size_t max) {
  size_t n = std::min<size_t>(static_cast<uint8_t>(slot[offset]), max);
  return slot.substr(offset + 1, n);
}

// The live records of the data file, in slot order.
std::vector<StoredDirectory> ReadRecords(const fs::path& dat) {
  std::string bytes = ReadWholeFile(dat);
  std::vector<StoredDirectory> out;
  for (size_t at = kRecord; at + kRecord <= bytes.size(); at += kRecord) {
    std::string slot = bytes.substr(at, kRecord);
    if (slot.compare(0, 4, std::string(4, '\0')) != 0) continue;  // deleted
    out.push_back({Field(slot, 4, 255), Field(slot, 260, 67), Field(slot, 328, 30)});
  }
  return out;
}

std::set<std::string> LongPaths(const std::vector<StoredDirectory>& records) {
  std::set<std::string> paths;
  for (const StoredDirectory& r : records) paths.insert(r.longPath);
  return paths;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines SCAN prints after the banner (which ends with its rule).
std::vector<std::string> ScanLines(const std::string& out) {
  std::vector<std::string> lines = Lines(out);
  auto rule = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.size() == 79 && l.find_first_not_of('-') == std::string::npos;
  });
  EXPECT_NE(rule, lines.end()) << out;
  if (rule == lines.end()) return lines;
  return std::vector<std::string>(rule + 1, lines.end());
}

// A valid 8.3 name once upper-cased: such a name (with no case twin beside
// it) is its own short alias, so its short form is as long as its long one.
bool IsValid83(const std::string& name) {
  auto good = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string::npos ||
           c >= 128;
  };
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), good) && std::all_of(ext.begin(), ext.end(), good);
}

// A name DOS paths cannot carry: a backslash, a colon or a control
// character in it, or made only of dots.
bool Unlistable(const std::string& name) {
  if (name.find_first_not_of('.') == std::string::npos) return true;
  for (unsigned char c : name) {
    if (c == '\\' || c == ':' || c < 32 || c == 127) return true;
  }
  return false;
}

struct Rules {
  bool longNames = true;
  // Host directories the walk cannot enter.
  std::set<std::string> unenterable;
  // Mount points of file systems SCAN does not take.
  std::set<std::string> systemMounts;
  // Host directories ZEVSKIP names.
  std::set<std::string> skipped;
};

// What SCAN of drive `letter` at `root` records, worked out by the walk's
// rules from a listing of every directory below `root` (find's output, which
// names a directory before anything below it). Returns the long paths.
std::set<std::string> Expected(const std::vector<std::string>& listing, const fs::path& root,
                               char letter, const Rules& rules, size_t* tooLongCount = nullptr) {
  std::set<std::string> out;
  std::set<std::string> excluded;  // host paths
  const std::string top = root.string();
  for (const std::string& host : listing) {
    if (host == top) {
      out.insert(std::string(1, letter) + ":\\");
      continue;
    }
    if (host.compare(0, top.size() + 1, top + "/") != 0) {
      ADD_FAILURE() << "outside the drive: " << host;
      continue;
    }
    std::string parent = host.substr(0, host.find_last_of('/'));
    std::string name = host.substr(host.find_last_of('/') + 1);
    std::string dos = std::string(1, letter) + ":";
    bool shortIsLong = true;
    int level = 0;
    std::istringstream parts(host.substr(top.size() + 1));
    for (std::string part; std::getline(parts, part, '/');) {
      ++level;
      shortIsLong = shortIsLong && IsValid83(part);
      dos += "\\" + part;
    }
    bool drop = excluded.count(parent) != 0 || Unlistable(name) ||
                rules.unenterable.count(host) != 0 || rules.systemMounts.count(host) != 0 ||
                rules.skipped.count(host) != 0;
    // Too deep (the root and 31 levels below it are recorded) or too long:
    // with long names the long form must fit 254 characters (a short form
    // that does not fit 67 is condensed); without them the short form 67.
    bool tooLong =
        level > 31 || (rules.longNames ? dos.size() > 254 : shortIsLong && dos.size() > 67);
    if (!drop && tooLong && tooLongCount != nullptr) ++*tooLongCount;
    if (drop || tooLong) {
      excluded.insert(host);
    } else {
      out.insert(dos);
    }
  }
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() {
    tree.MakeDirs("c");
    tree.MakeDirs("d");
    tree.MakeDirs("db");
  }

  fs::path C() const { return tree.Root() / "c"; }
  fs::path Dat() const { return tree.Root() / "db" / "ZEV.DAT"; }

  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {
        "ZEVDRIVES=C=" + C().string() + ";D=" + (tree.Root() / "d").string(),
        "ZEVDIR=" + (tree.Root() / "db").string(),
        "LC_ALL=C.UTF-8",
        "PATH=/usr/bin:/bin",
    };
    return WithEntries(env, more);
  }

  ZevResult Zev(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) {
    return RunZev({args, Env(more), C()});
  }

  std::vector<std::string> FindDirectories(const fs::path& root,
                                           const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"find", root.string(), "-type", "d"});
    ZevResult r = RunProcess(argv, {"PATH=/usr/bin:/bin"}, tree.Root());
    return Lines(r.out);
  }

  FixtureTree tree;
};

const std::string kSquare = "\u25A0";

TEST_F(ScanTest, PrintsTheLinesOfEachDriveAndTheTotals) {
  tree.MakeDirs("c/A/B");
  tree.MakeDirs("c/.hidden/inner");
  tree.MakeFile("c/file.txt", "not a directory");
  tree.MakeDirs("d/ONE");
  ZevResult r = Zev({"scan", "C", "D", "A", "q:"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ScanLines(r.out), (std::vector<std::string>{
                                  kSquare + " Accessing drive C       5 direcories found",
                                  kSquare + " Accessing drive D       2 direcories found",
                                  kSquare + " Drive A not processed (invalid drive-type)",
                                  kSquare + " Drive Q not processed (invalid drive-type)",
                                  kSquare + " Drive : not processed (invalid drive-type)",
                                  "",
                                  kSquare + " Collected:            7 unique directories",
                                  kSquare + " Done",
                              }));
  EXPECT_EQ(LongPaths(ReadRecords(Dat())),
            (std::set<std::string>{"C:\\", "C:\\.hidden", "C:\\.hidden\\inner", "C:\\A", "C:\\A\\B",
                                   "D:\\", "D:\\ONE"}));
  // Every directory once.
  EXPECT_EQ(ReadRecords(Dat()).size(), 7u);
  // The data file was closed cleanly: its UpdateMark is 0.
  EXPECT_EQ(ReadWholeFile(Dat()).at(isam::kUpdateMarkOffset), '\0');
}

TEST_F(ScanTest, WithoutAUtf8LocaleTheSquareIsItsAsciiStandIn) {
  ZevResult r = Zev({"scan", "C"}, {"LC_ALL=C"});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> lines = ScanLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "* Accessing drive C       1 direcories found");
  EXPECT_EQ(lines[3], "* Done");
}

TEST_F(ScanTest, ScanningADriveTwiceCountsEachDirectoryOnce) {
  tree.MakeDirs("c/A");
  tree.MakeDirs("c/B");
  ZevResult r = Zev({"scan", "CC"});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> lines = ScanLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], kSquare + " Accessing drive C       3 direcories found");
  EXPECT_EQ(lines[1], kSquare + " Accessing drive C       0 direcories found");
  EXPECT_EQ(lines[3], kSquare + " Collected:            3 unique directories");
  EXPECT_EQ(ReadRecords(Dat()).size(), 3u);
}

TEST_F(ScanTest, ALetterInZevremIsNotProcessedInAnyCase) {
  for (const char* zevrem : {"d", "D", "x;D"}) {
    ZevResult r = Zev({"scan", "CD"}, {std::string("ZEVREM=") + zevrem});
    std::vector<std::string> lines = ScanLines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], kSquare + " Accessing drive C       1 direcories found");
    EXPECT_EQ(lines[1], kSquare + " Drive D not processed (invalid drive-type)") << zevrem;
    EXPECT_EQ(LongPaths(ReadRecords(Dat())), (std::set<std::string>{"C:\\"}));
  }
}

TEST_F(ScanTest, ALetterAndAColonGiveALineForTheColon) {
  ZevResult r = Zev({"scan", "C:"});
  std::vector<std::string> lines = ScanLines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], kSquare + " Accessing drive C       1 direcories found");
  EXPECT_EQ(lines[1], kSquare + " Drive : not processed (invalid drive-type)");
}

TEST_F(ScanTest, DrivesSCANDoesNotTakeAreNotProcessed) {
  // /proc is proc (unrecognised), /dev/shm a RAM disk; the letter that maps
  // the host root for no other letter is a substituted drive.
  ZevResult r = Zev({"scan", "CPTZ"}, {"ZEVDRIVES=C=" + C().string() + ";P=/proc;T=/dev/shm"});
  std::vector<std::string> lines = ScanLines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[1], kSquare + " Drive P not processed (invalid drive-type)");
  EXPECT_EQ(lines[2], kSquare + " Drive T not processed (invalid drive-type)");
  EXPECT_EQ(lines[3], kSquare + " Drive Z not processed (invalid drive-type)");
}

TEST_F(ScanTest, ADescriptionFileGivesItsFirstLine) {
  tree.MakeFile("c/TOOLS/ZEV.DES", "Build tools and scripts for the release\r\nsecond line");
  tree.MakeFile("c/ZEV.DES", "Drive C root\n");
  ZevResult r = Zev({"scan", "C"});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<StoredDirectory> records = ReadRecords(Dat());
  ASSERT_EQ(records.size(), 2u);
  std::set<std::pair<std::string, std::string>> described;
  for (const StoredDirectory& d : records) described.insert({d.longPath, d.description});
  EXPECT_EQ(described,
            (std::set<std::pair<std::string, std::string>>{
                {"C:\\", "Drive C root"}, {"C:\\TOOLS", "Build tools and scripts for th"}}));
}

// A tree holding every kind of entry the rules exclude beside ordinary ones.
void MakeRuleTree(const FixtureTree& tree) {
  tree.MakeDirs("c/A/B/C");
  tree.MakeDirs("c/.hidden/x");
  tree.MakeDirs("c/Mixed Case Name/sub dir");
  tree.MakeFile("c/A/file", "");
  fs::create_directory_symlink("..", tree.Root() / "c/A/up-loop");
  fs::create_directory_symlink(tree.Root() / "d", tree.Root() / "c/out-link");
  tree.MakeDirs("d/only-on-d");
  for (std::string name : {"back\\slash", "co:lon", "ctl\x01name", "del\x7f", "...", "...."}) {
    tree.MakeDirs("c/" + name + "/below");
  }
  // Single-letter names from the root: the 32nd level (66 characters) would
  // still fit a short path; the walk holds only 32 levels of search.
  std::string deep = "c";
  const std::string letters = "mnopqrstuvwxyz";
  for (int i = 0; i < 36; ++i) deep += "/" + std::string(1, letters[i % letters.size()]);
  tree.MakeDirs(deep);
  // 8.3 names: their own short names; the seventh level passes 67.
  std::string shortTree = "c/SHORTDIR";
  for (int i = 0; i < 9; ++i) shortTree += "/ABCDEFG" + std::to_string(i);
  tree.MakeDirs(shortTree);
  // 100-character names: the third level's long form passes 255.
  std::string longTree = "c/L";
  for (int i = 0; i < 4; ++i) longTree += "/" + std::string(99, 'n') + std::to_string(i);
  tree.MakeDirs(longTree);
}

TEST_F(ScanTest, RecordsEveryDirectoryAnIndependentListerSeesLessTheExcluded) {
  MakeRuleTree(tree);
  ZevResult r = Zev({"scan", "C"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  size_t tooLong = 0;
  std::set<std::string> expected = Expected(FindDirectories(C()), C(), 'C', Rules{}, &tooLong);
  std::vector<StoredDirectory> records = ReadRecords(Dat());
  EXPECT_EQ(LongPaths(records), expected);
  EXPECT_EQ(records.size(), expected.size()) << "a directory recorded twice";
  // The 32nd level of the deep tree and the third level of the long one.
  EXPECT_EQ(tooLong, 2u);
  // Spot checks of what the rules must have kept and dropped.
  EXPECT_TRUE(expected.count("C:\\A\\B\\C"));
  EXPECT_TRUE(expected.count("C:\\.hidden\\x"));
  EXPECT_FALSE(LongPaths(records).count("C:\\A\\up-loop"));
  EXPECT_FALSE(LongPaths(records).count("C:\\out-link"));
  size_t deepest = 0;
  for (const StoredDirectory& d : records) {
    EXPECT_LE(d.shortPath.size(), 67u) << d.longPath;
    if (d.longPath.rfind("C:\\m\\", 0) == 0) {
      deepest = std::max<size_t>(deepest, std::count(d.longPath.begin(), d.longPath.end(), '\\'));
    }
  }
  EXPECT_EQ(deepest, 31u);
  std::vector<std::string> lines = ScanLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], kSquare + " Accessing drive C " +
                          std::string(7 - std::to_string(expected.size()).size(), ' ') +
                          std::to_string(expected.size()) + " direcories found");
  EXPECT_EQ(lines[3],
            kSquare + " Skipped:              2 directories too long or too deep to record");
  EXPECT_EQ(lines[2].find(" unique directories"), lines[3].find(" directories too long"))
      << "the last digits stand one under the other:\n"
      << lines[2] << "\n"
      << lines[3];
}

TEST_F(ScanTest, WithoutLongNamesOnlyTheShortFormMustFit) {
  MakeRuleTree(tree);
  ZevResult r = Zev({"scan", "C"}, {"ZEVLFN=0"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Rules rules;
  rules.longNames = false;
  std::set<std::string> expected = Expected(FindDirectories(C()), C(), 'C', rules);
  std::vector<StoredDirectory> records = ReadRecords(Dat());
  EXPECT_EQ(records.size(), expected.size());
  for (const StoredDirectory& d : records) {
    EXPECT_EQ(d.longPath, d.shortPath);
    EXPECT_LE(d.shortPath.size(), 67u);
  }
}

TEST_F(ScanTest, ADirectoryThatCannotBeEnteredIsSkippedAndTheWalkGoesOn) {
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  tree.MakeDirs("c/A/in");
  tree.MakeDirs("c/LOCKED/in");
  tree.MakeDirs("c/LISTLESS/in");
  tree.MakeDirs("c/Z");
  std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups"};
  ZevResult own = RunProcess({"chown", "-R", "65534:65534", tree.Root().string()},
                             {"PATH=/usr/bin:/bin"}, tree.Root());
  if (own.exitCode != 0) GTEST_SKIP() << "cannot hand the tree to an unprivileged user";
  fs::permissions(tree.Root() / "c/LOCKED", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(tree.Root() / "c/LISTLESS", fs::perms::owner_write | fs::perms::owner_exec);

  std::vector<std::string> argv = asNobody;
  argv.push_back(ZevBinary().string());
  argv.insert(argv.end(), {"scan", "C"});
  ZevResult r = RunProcess(argv, Env(), C());
  if (r.exitCode != 0 && r.out.find("Accessing") == std::string::npos) {
    GTEST_SKIP() << "the binary does not run as an unprivileged user here: " << r.out << r.err;
  }
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  Rules rules;
  rules.unenterable.insert((tree.Root() / "c/LOCKED").string());
  std::set<std::string> expected = Expected(FindDirectories(C(), asNobody), C(), 'C', rules);
  EXPECT_EQ(LongPaths(ReadRecords(Dat())), expected);
  EXPECT_EQ(expected,
            (std::set<std::string>{"C:\\", "C:\\A", "C:\\A\\in", "C:\\LISTLESS", "C:\\Z"}));
}

TEST_F(ScanTest, AFileSystemSCANDoesNotTakeMountedInsideADriveIsNotWalked) {
  tree.MakeDirs("c/A");
  fs::path mountPoint = tree.MakeDirs("c/ramdisk");
  ZevResult m =
      RunProcess({"mount", "-t", "tmpfs", "-o", "size=1m", "zevtest", mountPoint.string()},
                 {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, tree.Root());
  if (m.exitCode != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (the in-memory host tests the rule): " << m.err;
  }
  fs::create_directories(mountPoint / "inside/deeper");
  ZevResult r = Zev({"scan", "C"});
  std::vector<std::string> listing = FindDirectories(C());
  RunProcess({"umount", mountPoint.string()}, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, tree.Root());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Rules rules;
  rules.systemMounts.insert(mountPoint.string());
  std::set<std::string> expected = Expected(listing, C(), 'C', rules);
  EXPECT_EQ(LongPaths(ReadRecords(Dat())), expected);
  EXPECT_EQ(expected, (std::set<std::string>{"C:\\", "C:\\A"}));
}

TEST_F(ScanTest, AFileSizeLimitEndsTheRunAndThePreviousDatabaseServes) {
  tree.MakeDirs("c/DIR1");
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::string before = ReadWholeFile(Dat());
  for (int i = 0; i < 200; ++i) tree.MakeDirs("c/DIR" + std::to_string(i));
  // Files may not grow past 40 KB: the new data file fills up during the
  // walk. The signal that would end the process is ignored, so the write fails.
  std::string command = "trap '' XFSZ; ulimit -f 80; exec \"$0\" scan C";
  ZevResult r = RunProcess({"sh", "-c", command, ZevBinary().string()}, Env(), C());
  ASSERT_EQ(r.exitCode, 16) << r.out << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().rfind("Btree error ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(" : "), std::string::npos);
  EXPECT_EQ(ReadWholeFile(Dat()), before);
  ZevResult next = Zev({"cd", "DIR1"});
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(next.out, (C() / "DIR1").string() + "\n");
}

TEST_F(ScanTest, ADatabaseAnotherRunChangesIsWaitedForAndNeitherDeletedNorReplaced) {
  tree.MakeDirs("c/KEPT");
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::string before = ReadWholeFile(Dat());
  tree.MakeDirs("c/NEW");
  // This process holds the writer lock as another run would, and lets it go
  // after a while; the scan waits for it and only then starts.
  fs::path lockPath = tree.Root() / "db" / "ZEV.LCK";
  int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  std::string whileHeld;
  bool builtWhileHeld = true;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    whileHeld = ReadWholeFile(Dat());
    builtWhileHeld = fs::exists(tree.Root() / "db" / "ZEV~SCAN.DAT");
    close(fd);
  });
  ZevResult r = Zev({"scan", "C"});
  release.join();
  EXPECT_EQ(whileHeld, before);
  EXPECT_FALSE(builtWhileHeld);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(LongPaths(ReadRecords(Dat())), (std::set<std::string>{"C:\\", "C:\\KEPT", "C:\\NEW"}));
}

}  // namespace
}  // namespace zev::e2e
