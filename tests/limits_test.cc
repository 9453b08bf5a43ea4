// A descriptor limit met while SCAN walks: the run ends with exit code 16
// and a line that says what failed, and the previous database serves CD. The limit is lowered on
// the running process (prlimit) at a fixed point of its walk, where the run stops itself for the
// test: a limit set before the start would stop the sanitizers' own start-up first.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "stop_point_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The walk's listing threads: "0" lists on the scanning thread, "" one a core.
class LimitsTest : public ::testing::TestWithParam<const char*> {
 protected:
  LimitsTest() {
    tree.MakeDirs("db");
    tree.MakeDirs("c/KEPT");
  }

  fs::path C() const { return tree.Root() / "c"; }
  fs::path Db(const std::string& name) const { return tree.Root() / "db" / name; }
  std::vector<std::string> Env() const {
    std::vector<std::string> env = {"ZEVDRIVES=C=" + C().string(),
                                    "ZEVDIR=" + (tree.Root() / "db").string(), "LC_ALL=C.UTF-8",
                                    "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    if (*GetParam() != '\0') env.push_back(std::string("ZEVSCANTHREADS=") + GetParam());
    return env;
  }
  ZevResult Zev(const std::vector<std::string>& args) { return RunZev({args, Env(), C()}); }

  // Enough directories that a walk or a rewrite runs well past the moment
  // the limit is lowered.
  void MakeBigTree() {
    for (int i = 0; i < 60; ++i) {
      for (int j = 0; j < 100; ++j) {
        fs::create_directories(C() / ("T" + std::to_string(i)) / ("S" + std::to_string(j)));
      }
    }
  }

  void ExpectCdReachesKept() {
    ZevResult cd = Zev({"cd", "KEPT"});
    EXPECT_EQ(cd.exitCode, 0) << cd.out << cd.err;
    EXPECT_EQ(cd.out, (C() / "KEPT").string() + "\n");
  }

  FixtureTree tree;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_P(LimitsTest, NoDescriptorLeftDuringTheWalkEndsTheScanAndThePreviousDatabaseServes) {
  if (*GetParam() == '\0' && kSanitized) {
    // The sanitizers' check of a virtual call on a listing thread needs
    // descriptors of its own, and reports a false error without them.
    GTEST_SKIP() << "the listing threads are limited only in a build without sanitizers";
  }
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::string before = ReadWholeFile(Db("ZEV.DAT"));
  std::string beforeIndex = ReadWholeFile(Db("ZEV.IX"));
  MakeBigTree();
  // Stopped in the middle of the walk, before it opens the 30th directory
  // named S50: from there on no descriptor may be opened above the one the
  // run holds the new index by (it opens nothing more until it lets that
  // file go).
  StoppedRun run({{"scan", "C"}, Env(), C()}, "S50", 30, tree.Root());
  ASSERT_TRUE(run.Stopped()) << "the run ended before the point: " << run.Ended().out;
  const std::vector<int> index = run.DescriptorsOn("ZEV~SCAN.IX");
  ASSERT_FALSE(index.empty()) << "the new index is not open";
  const rlimit limit = {static_cast<rlim_t>(index[0] + 1), static_cast<rlim_t>(index[0] + 1)};
  ASSERT_EQ(prlimit(run.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  ZevResult r = run.Continue();
  ASSERT_EQ(r.exitCode, 16) << r.out << r.err;
  EXPECT_NE(r.out.find("\xE2\x96\xA0 Unable to read C:\\T"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": Too many open files, add it to ZEVSKIP to leave it out\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Done"), std::string::npos) << r.out;
  EXPECT_EQ(ReadWholeFile(Db("ZEV.DAT")), before);
  EXPECT_EQ(ReadWholeFile(Db("ZEV.IX")), beforeIndex);
  ExpectCdReachesKept();
  ZevResult cd = Zev({"cd", "S7"});
  EXPECT_NE(cd.exitCode, 0) << "the cut-short scan's directories must not be in the database";
}

INSTANTIATE_TEST_SUITE_P(Walks, LimitsTest, ::testing::Values("0", ""),
                         [](const ::testing::TestParamInfo<const char*>& walk) {
                           return std::string(*walk.param == '\0' ? "Threads" : "OneThread");
                         });

}  // namespace
}  // namespace zev::e2e
