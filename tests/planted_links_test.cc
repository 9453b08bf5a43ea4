// Root running every writing command while an unprivileged user plants
// symbolic links under the database's names in a ZEVDIR anyone may write
// (mode 1777), and swaps a walked directory for a link in a loop. Whatever
// the runs end with, the files the links point to keep their bytes and
// modes, and nothing only root may read reaches the database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// What only root may read: in every file a link points to, and in the names
// of the directory a swapped link leads to.
constexpr char kSecret[] = "ROOTSECRET";
constexpr char kHiddenName[] = "rootonlysub";

const std::vector<std::string> kPlanted = {"ZEV.DAT", "ZEV.IX",  "ZEV~SCAN.DAT", "ZEV~SCAN.IX",
                                           "ZEV.SAV", "ZEV.NEW", "ZEV.LCK",      "ZEV.MSG"};

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

class PlantedLinksTest : public ::testing::Test {
 protected:
  fs::path C() const { return tree.Root() / "c"; }
  fs::path Db() const { return tree.Root() / "db"; }
  fs::path Victim(const std::string& name) const { return tree.Root() / "victims" / name; }
  std::vector<std::string> Env() const {
    return {"ZEVDRIVES=C=" + C().string(), "ZEVDIR=" + Db().string(), "LC_ALL=C.UTF-8",
            "PATH=/usr/bin:/bin"};
  }

  // Runs `script` with sh as the unprivileged user.
  ZevResult AsNobody(const std::string& script) const {
    std::vector<std::string> argv = kAsNobody;
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    return RunProcess(argv, {"PATH=/usr/bin:/bin"}, tree.Root());
  }

  FixtureTree tree;
};

struct Kept {
  std::string bytes;
  fs::perms mode;
};

TEST_F(PlantedLinksTest, LinksPlantedByAnotherUserAreNeverFollowedByRootsRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root beside an unprivileged user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  fs::permissions(tree.Root(), fs::perms(0755));
  tree.MakeDirs("db");
  fs::permissions(Db(), fs::perms(01777));
  tree.MakeDirs("c/TOOLS/bin");
  fs::path pub = tree.MakeDirs("c/PUB");
  fs::permissions(pub, fs::perms(01777));
  fs::path walked = tree.MakeDirs("c/PUB/walk/below");
  // Root's own directory outside the drive, which the swapped link leads to.
  fs::path hidden = tree.MakeDirs("hidden");
  tree.MakeDirs(std::string("hidden/") + kHiddenName);
  fs::permissions(hidden, fs::perms(0700));
  tree.MakeDirs("c/SECRET");
  tree.MakeFile("c/SECRET/secret.txt", std::string(kSecret) + " description\n");
  fs::permissions(C() / "SECRET", fs::perms(0700));
  fs::permissions(C() / "SECRET/secret.txt", fs::perms(0600));
  // The files the links point to, root's own, some read-only.
  std::map<std::string, Kept> victims;
  tree.MakeDirs("victims");
  for (size_t i = 0; i < kPlanted.size(); ++i) {
    fs::path v = tree.MakeFile("victims/" + kPlanted[i] + ".victim",
                               std::string(kSecret) + " of " + kPlanted[i] + "\n");
    fs::perms mode = fs::perms(i % 2 == 0 ? 0444 : 0600);
    fs::permissions(v, mode);
    victims[v.string()] = {ReadWholeFile(v), mode};
  }
  ZevResult own = RunProcess({"chown", "-R", "65534:65534", (pub / "walk").string()},
                             {"PATH=/usr/bin:/bin"}, tree.Root());
  if (own.exitCode != 0) GTEST_SKIP() << "cannot hand a directory to an unprivileged user";
  if (AsNobody("ln -s " + (C() / "SECRET/secret.txt").string() + " " + (pub / "ZEV.DES").string())
          .exitCode != 0) {
    GTEST_SKIP() << "the unprivileged user cannot reach the fixture here";
  }
  // Every name planted before root's first run, the lock file's too.
  std::string plant;
  std::string plantAgain;
  for (const std::string& n : kPlanted) {
    std::string one =
        "ln -s " + Victim(n + ".victim").string() + " '" + (Db() / n).string() + "' 2>/dev/null; ";
    plant += one;
    if (n != "ZEV.LCK") plantAgain += one;
  }
  ASSERT_EQ(AsNobody(plant + "exit 0").exitCode, 0);
  // A lock file that is a link is not used: the run ends, and follows nothing.
  ZevResult first = RunZev({{"scan", "C"}, Env(), C()});
  EXPECT_EQ(first.exitCode, 16) << first.out << first.err;
  // A name of the database held by a link ends every run before it changes
  // anything; with the links gone, root's lock file from now on (the loop
  // below does not plant its name).
  std::string unplant;
  for (const std::string& n : kPlanted) unplant += "rm -f '" + (Db() / n).string() + "'; ";
  ASSERT_EQ(AsNobody(unplant + "exit 0").exitCode, 0);
  ZevResult second = RunZev({{"scan", "C"}, Env(), C()});
  EXPECT_TRUE(second.exitCode == 0 || second.exitCode == 16) << second.out << second.err;
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Db() / "ZEV.LCK")));

  // The planting loop: the names again whenever they are free, and the
  // walked directory swapped for a link to root's own directory and back.
  fs::path stop = tree.Root() / "stop";
  std::string loop = "while [ ! -e " + stop.string() + " ]; do " + plantAgain + "mv " +
                     walked.parent_path().string() + " " + (pub / "walk.off").string() +
                     " 2>/dev/null && ln -s " + hidden.string() + " " + (pub / "walk").string() +
                     "; rm -f " + (pub / "walk").string() + "; mv " + (pub / "walk.off").string() +
                     " " + (pub / "walk").string() + " 2>/dev/null; done; exit 0";
  std::thread planter([&] { AsNobody(loop); });
  const std::vector<std::vector<std::string>> commands = {
      {"scan", "C"}, {"reorg"}, {"md", "C:\\MADE"}, {"rd", "C:\\MADE"}, {"cd", "walk"}};
  for (int round = 0; round < 12; ++round) {
    for (const std::vector<std::string>& args : commands) {
      ZevResult r = RunZev({args, Env(), C()});
      // A refusal is an ending with its line; never a crash or a report of
      // the sanitizers.
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 16) << args[0] << ": " << r.out << r.err;
    }
  }
  std::ofstream(stop.string()).put('x');
  planter.join();

  for (const auto& [path, kept] : victims) {
    EXPECT_EQ(ReadWholeFile(path), kept.bytes) << path;
    EXPECT_EQ(fs::status(path).permissions(), kept.mode) << path;
  }
  int databaseFiles = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(Db())) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    ++databaseFiles;
    std::string bytes = ReadWholeFile(e.path());
    EXPECT_EQ(bytes.find(kSecret), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(kHiddenName), std::string::npos) << e.path();
  }
  EXPECT_GE(databaseFiles, 2) << "no run of root's left a database to look at";
}

}  // namespace
}  // namespace zev::e2e
