// Root's SCAN while an unprivileged user swaps a walked directory for a
// symbolic link to root's own 0700 directory, at a fixed point of the walk:
// the run stops itself before it opens (the listing threads) or changes into
// (the find-first walk) the one subdirectory of the directory to be swapped,
// so that directory has been listed and the subdirectory's description is
// still to be read. A description read by path would now go through the
// link into root's directory; read through the descriptor the walk holds,
// it is the subdirectory's own. Nothing only root may read is recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "stop_point_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "ROOTSECRET";
// The subdirectory of the swapped directory: the run stops before its
// first opening or change into it.
constexpr char kChild[] = "swapkid";

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// The number of listing threads (ZEVSCANTHREADS): "" the default, "0" the
// find-first walk.
class SwappedDirectoryTest : public ::testing::TestWithParam<const char*> {
 protected:
  fs::path C() const { return tree.Root() / "c"; }
  fs::path Pub() const { return C() / "PUB"; }
  fs::path Hidden() const { return tree.Root() / "hidden"; }
  fs::path Db() const { return tree.Root() / "db"; }
  std::vector<std::string> Env() const {
    return {"ZEVDRIVES=C=" + C().string(), "ZEVDIR=" + Db().string(), "LC_ALL=C.UTF-8",
            "PATH=/usr/bin:/bin", std::string("ZEVSCANTHREADS=") + GetParam()};
  }

  // Runs `script` with sh as the unprivileged user.
  ZevResult AsNobody(const std::string& script) const {
    std::vector<std::string> argv = kAsNobody;
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    return RunProcess(argv, {"PATH=/usr/bin:/bin"}, tree.Root());
  }

  FixtureTree tree;
};

TEST_P(SwappedDirectoryTest, DescriptionsAreNeverReadThroughADirectorySwappedForALink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root beside an unprivileged user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  fs::permissions(tree.Root(), fs::perms(0755));
  tree.MakeDirs("db");
  tree.MakeFile("c/PUB/walk/ZEV.DES", "the walked directory's own\n");
  tree.MakeFile(std::string("c/PUB/walk/") + kChild + "/ZEV.DES", "the child's own\n");
  // Root's directory outside the drive, shaped as the swapped one is, with
  // a secret in every description.
  tree.MakeFile("hidden/ZEV.DES", std::string(kSecret) + " of the hidden directory\n");
  tree.MakeFile(std::string("hidden/") + kChild + "/ZEV.DES",
                std::string(kSecret) + " of its child\n");
  fs::permissions(Hidden(), fs::perms(0700));
  ZevResult own = RunProcess({"chown", "-R", "65534:65534", Pub().string()}, {"PATH=/usr/bin:/bin"},
                             tree.Root());
  if (own.exitCode != 0) GTEST_SKIP() << "cannot hand a directory to an unprivileged user";
  if (AsNobody("test -w " + Pub().string()).exitCode != 0) {
    GTEST_SKIP() << "the unprivileged user cannot reach the fixture here";
  }

  StoppedRun run({{"scan", "C"}, Env(), C()}, kChild, 1, tree.Root());
  ASSERT_TRUE(run.Stopped()) << "the run ended before the point: " << run.Ended().out
                             << run.Ended().err;
  const std::string walk = (Pub() / "walk").string();
  ASSERT_EQ(AsNobody("mv " + walk + " " + walk + ".off && ln -s " + Hidden().string() + " " + walk)
                .exitCode,
            0);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(walk)));
  ZevResult r = run.Continue();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  int databaseFiles = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(Db())) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    ++databaseFiles;
    EXPECT_EQ(ReadWholeFile(e.path()).find(kSecret), std::string::npos) << e.path();
  }
  ASSERT_GE(databaseFiles, 2) << "the scan left no database to look at";
  // Both descriptions read, each from its own directory: the child's after
  // the swap, through the descriptor the walk went on by.
  const std::string dat = ReadWholeFile(Db() / "ZEV.DAT");
  EXPECT_NE(dat.find("the walked directory's own"), std::string::npos);
  EXPECT_NE(dat.find("the child's own"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Walks, SwappedDirectoryTest, ::testing::Values("0", ""),
                         [](const ::testing::TestParamInfo<const char*>& walk) {
                           return std::string(*walk.param == '\0' ? "Threads" : "OneThread");
                         });

}  // namespace
}  // namespace zev::e2e
