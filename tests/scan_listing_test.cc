// SCAN by a tree listing against the find-first walk (ZEVSCANTHREADS=0) on
// hostile trees: the database files both write must be the same bytes, and
// the lines printed the same, whatever the number of listing threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSearchHeader = 112;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string dat;
  std::string ix;
  // The search file's entries, when there is one (its header holds the
  // identities of the files it was made from, which differ run to run).
  std::string search;
};

class ScanListingTest : public ::testing::Test {
 protected:
  ScanListingTest() {
    tree.MakeDirs("c");
    tree.MakeDirs("db");
  }

  fs::path C() const { return tree.Root() / "c"; }

  std::vector<std::string> Env(const std::string& threads,
                               const std::vector<std::string>& more) const {
    std::vector<std::string> env = {
        "ZEVDRIVES=C=" + C().string(),
        "ZEVDIR=" + (tree.Root() / "db").string(),
        "LC_ALL=C.UTF-8",
        "PATH=/usr/bin:/bin",
        "ZEVSCANTHREADS=" + threads,
    };
    return WithEntries(env, more);
  }

  // SCAN with `threads` listing threads (0: the find-first walk), run as
  // `prefix` says (empty: as the test runs).
  Outcome Scan(const std::string& threads, const std::vector<std::string>& more = {},
               const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(ZevBinary().string());
    argv.push_back("scan");
    ZevResult r = RunProcess(argv, Env(threads, more), C());
    Outcome o;
    o.exitCode = r.exitCode;
    o.out = r.out + r.err;
    o.dat = ReadWholeFile(tree.Root() / "db" / "ZEV.DAT");
    o.ix = ReadWholeFile(tree.Root() / "db" / "ZEV.IX");
    o.search = ReadWholeFile(tree.Root() / "db" / "ZEV.SRC");
    o.search.erase(0, std::min<size_t>(o.search.size(), kSearchHeader));
    return o;
  }

  // Every listing thread count gives what the find-first walk gives.
  void ExpectSameAsFindFirst(const std::vector<std::string>& more,
                             const std::vector<std::string>& prefix = {}) {
    Outcome sequential = Scan("0", more, prefix);
    ASSERT_EQ(sequential.exitCode, 0) << sequential.out;
    ASSERT_FALSE(sequential.dat.empty());
    for (const char* threads : {"1", "2", "7", ""}) {
      Outcome listed = Scan(threads, more, prefix);
      EXPECT_EQ(listed.exitCode, sequential.exitCode) << threads << "\n" << listed.out;
      EXPECT_EQ(listed.out, sequential.out) << "threads " << threads;
      EXPECT_TRUE(listed.dat == sequential.dat) << "ZEV.DAT differs with threads " << threads;
      EXPECT_TRUE(listed.ix == sequential.ix) << "ZEV.IX differs with threads " << threads;
      EXPECT_TRUE(listed.search == sequential.search) << "ZEV.SRC differs, threads " << threads;
    }
  }

  void MakeHostileTree() {
    // Deep: past the walk's 32 levels.
    std::string deep = "c/deep";
    for (int i = 0; i < 40; ++i) deep += "/l" + std::to_string(i);
    tree.MakeDirs(deep);
    // Long: names that pass 254 characters of long form, and 67 of short.
    std::string chain = "c/long";
    for (int i = 0; i < 6; ++i) {
      chain += "/" + std::string(50, static_cast<char>('a' + i));
      tree.MakeDirs(chain);
    }
    // Wide, with files between the directories.
    for (int i = 0; i < 300; ++i) {
      tree.MakeDirs("c/wide/n" + std::to_string(i) + "/x");
      if (i % 7 == 0) tree.MakeFile("c/wide/f" + std::to_string(i), "");
    }
    // Blanks, UTF-8, case twins, aliases that collide, hidden ones.
    for (const char* name :
         {"sp ace", " lead", "trail ", "\xC3\x9Cn\xC3\xAF", "\xE6\x97\xA5\xE6\x9C\xAC", "Twin",
          "twin", "TWIN", "a.b.c", "A.B.C.D", ".hidden", "x.toolongext", "LONGDI~1",
          "verylongdirectoryname1", "verylongdirectoryname2", "verylongdirectoryname3",
          "VeryLongDirectoryName1"}) {
      tree.MakeDirs(std::string("c/names/") + name + "/in");
    }
    for (int i = 0; i < 60; ++i) tree.MakeDirs("c/clash/collidingname" + std::to_string(i));
    // Names that DOS paths cannot carry.
    for (const char* name : {"back\\slash", "co:lon", "ctl\x01z"}) {
      tree.MakeDirs(std::string("c/unwritable/") + name + "/below");
    }
    // Links are listed as files and never walked.
    tree.MakeDirs("c/links");
    fs::create_directory_symlink(C() / "wide", C() / "links" / "todir");
    fs::create_symlink(C() / "nowhere", C() / "links" / "dangling");
    // Descriptions in every spelling and kind.
    tree.MakeFile("c/des/plain/ZEV.DES", "first line\r\nsecond");
    tree.MakeFile("c/des/lower/zev.des", "lower case\n");
    tree.MakeFile("c/des/mixed/Zev.Des", "mixed\x1Arest");
    tree.MakeFile("c/des/twins/ZEV.DES", "upper");
    tree.MakeFile("c/des/twins/zev.des", "lower");
    tree.MakeFile("c/des/empty/ZEV.DES", "");
    tree.MakeFile("c/des/longline/ZEV.DES", std::string(80, 'w'));
    tree.MakeDirs("c/des/isdir/ZEV.DES");
    tree.MakeDirs("c/des/link");
    fs::create_symlink(C() / "des" / "plain" / "ZEV.DES", C() / "des" / "link" / "ZEV.DES");
    tree.MakeDirs("c/des/fifo");
    ASSERT_EQ(mkfifo((C() / "des" / "fifo" / "ZEV.DES").c_str(), 0644), 0);
    tree.MakeFile("c/des/alias/zev.des.txt", "not it");
    tree.MakeFile("c/ZEV.DES", "the root's");
  }

  FixtureTree tree;
};

TEST_F(ScanListingTest, HostileTreesGiveTheSameFilesAndLinesAsTheFindFirstWalk) {
  MakeHostileTree();
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      {"long names", {}},
      {"without long names", {"ZEVLFN=0"}},
      {"ZEVSKIP", {"ZEVSKIP=n1*;names/Twin;/nowhere;clash/collidingname3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsFindFirst(c.env);
  }
  // The tree reaches the rules it is made for.
  Outcome o = Scan("");
  EXPECT_NE(o.dat.find("first line"), std::string::npos);
  EXPECT_NE(o.dat.find("lower case"), std::string::npos);
  EXPECT_NE(o.out.find("Skipped"), std::string::npos) << o.out;
}

TEST_F(ScanListingTest, DirectoriesThatCannotBeReadOrEnteredAreTreatedAlike) {
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  tree.MakeDirs("c/open/in");
  tree.MakeDirs("c/noread/in");   // may be entered, not read
  tree.MakeDirs("c/noenter/in");  // may be read, not entered
  tree.MakeDirs("c/nothing/in");  // neither
  tree.MakeFile("c/noread/ZEV.DES", "behind a closed listing");
  tree.MakeDirs("c/zlast/in");
  std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups"};
  ZevResult own = RunProcess({"chown", "-R", "65534:65534", tree.Root().string()},
                             {"PATH=/usr/bin:/bin"}, tree.Root());
  if (own.exitCode != 0) GTEST_SKIP() << "cannot hand the tree to an unprivileged user";
  fs::permissions(C() / "noread", fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(C() / "noenter", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(C() / "nothing", fs::perms::none);
  Outcome probe = Scan("0", {}, asNobody);
  if (probe.exitCode != 0 && probe.out.find("Accessing") == std::string::npos) {
    GTEST_SKIP() << "the binary does not run as an unprivileged user here: " << probe.out;
  }
  ExpectSameAsFindFirst({}, asNobody);
  ExpectSameAsFindFirst({"ZEVLFN=0"}, asNobody);
  fs::permissions(C() / "noread", fs::perms::owner_all);
  fs::permissions(C() / "noenter", fs::perms::owner_all);
  fs::permissions(C() / "nothing", fs::perms::owner_all);
}

// A run whose listing threads the system will not start (the user's process
// limit, here one process: itself) lists on the threads it has, the caller's
// own at least: the same database as the find-first walk and as a run with
// every thread, exit 0, no abort.
TEST_F(ScanListingTest, ListingThreadsTheSystemWillNotStartLeaveTheWalkToTheCallersThread) {
  if (std::system("command -v setpriv >/dev/null 2>&1 && command -v prlimit >/dev/null 2>&1") !=
      0) {
    GTEST_SKIP() << "setpriv and prlimit are needed to limit an unprivileged user's processes";
  }
  MakeHostileTree();
  ZevResult own = RunProcess({"chown", "-R", "65534:65534", tree.Root().string()},
                             {"PATH=/usr/bin:/bin"}, tree.Root());
  if (own.exitCode != 0) GTEST_SKIP() << "cannot hand the tree to an unprivileged user";
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  std::vector<std::string> limited = asNobody;
  for (const char* arg : {"prlimit", "--nproc=1", "--"}) limited.push_back(arg);
  // The limit holds: the limited user cannot start another process.
  std::vector<std::string> fork = limited;
  for (const char* arg : {"/bin/sh", "-c", "/bin/true & wait $!"}) fork.push_back(arg);
  if (RunProcess(fork, {"PATH=/usr/bin:/bin"}, tree.Root()).exitCode == 0) {
    GTEST_SKIP() << "the process limit does not hold here";
  }
  // The leak checker of a sanitizer build starts a thread at the end.
  const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
  Outcome free = Scan("", env, asNobody);
  ASSERT_EQ(free.exitCode, 0) << free.out;
  for (const char* threads : {"", "3"}) {
    Outcome o = Scan(threads, env, limited);
    EXPECT_EQ(o.exitCode, 0) << threads << "\n" << o.out;
    EXPECT_EQ(o.out, free.out) << threads;
    EXPECT_TRUE(o.dat == free.dat) << "ZEV.DAT differs with threads " << threads;
    EXPECT_TRUE(o.ix == free.ix) << "ZEV.IX differs with threads " << threads;
  }
  ExpectSameAsFindFirst(env, limited);
}

// Directories made and removed while the listing threads run: the scan
// ends well, its database is whole, and every directory that stayed is
// recorded as the find-first walk records it.
TEST_F(ScanListingTest, DirectoriesVanishingDuringTheWalkAreLeftOutAndTheRestRecorded) {
  for (int i = 0; i < 200; ++i) tree.MakeDirs("c/stable/s" + std::to_string(i) + "/t");
  tree.MakeDirs("c/churn");
  Outcome sequential = Scan("0");
  ASSERT_EQ(sequential.exitCode, 0) << sequential.out;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int round = 0; !stop.load(); ++round) {
      for (int i = 0; i < 50; ++i) {
        std::error_code ec;
        fs::path p = C() / "churn" / ("v" + std::to_string(i));
        if (round % 2 == 0) {
          fs::create_directories(p / "a" / "b", ec);
        } else {
          fs::remove_all(p, ec);
        }
      }
    }
  });
  for (int run = 0; run < 5; ++run) {
    Outcome listed = Scan("4");
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    // Sampled: the stable directories are recorded.
    for (int i = 0; i < 200; i += 37) {
      std::string name = "C:\\stable\\s" + std::to_string(i) + "\\t";
      EXPECT_NE(listed.dat.find(name), std::string::npos) << name;
    }
    EXPECT_NE(listed.out.find("Collected"), std::string::npos) << listed.out;
  }
  stop = true;
  churn.join();
}

}  // namespace
}  // namespace zev::e2e
