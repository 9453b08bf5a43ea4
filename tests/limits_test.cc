// A descriptor limit met while SCAN walks: the run ends with exit code 16
// and a line that says what failed, and the previous database serves CD. The limit is lowered on
// the running process (prlimit) once it is under way: a limit set before the start would stop the
// sanitizers' own start-up first.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 359;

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

  // Runs `zev args`; once `condition` (a shell test) holds, no descriptor
  // may be opened above the one the run holds `file` (a database file) by:
  // the run opens nothing more until it lets that file go. The shell's exit
  // code is the run's.
  ZevResult RunLimitedWhen(const std::string& args, const std::string& condition,
                           const std::string& file) {
    std::string script =
        "\"$0\" " + args + " & p=$!; while kill -0 $p 2>/dev/null; do if " + condition +
        "; then fd=$(ls -l /proc/$p/fd | grep -F '" + file +
        "' | sed 's/.* \\([0-9]*\\) -> .*/\\1/' | sort -n | tail -1); prlimit --pid $p "
        "--nofile=$((fd + 1)):$((fd + 1)) || kill -9 $p; break; fi; done; wait $p";
    return RunProcess({"/bin/sh", "-c", script, ZevBinary().string()}, Env(), C());
  }
  std::string SizeAtLeast(const std::string& name, size_t bytes) const {
    return "[ \"$(stat -c %s " + Db(name).string() + " 2>/dev/null || echo 0)\" -ge " +
           std::to_string(bytes) + " ]";
  }

  void ExpectCdReachesKept() {
    ZevResult cd = Zev({"cd", "KEPT"});
    EXPECT_EQ(cd.exitCode, 0) << cd.out << cd.err;
    EXPECT_EQ(cd.out, (C() / "KEPT").string() + "\n");
  }

  FixtureTree tree;
};

bool HavePrlimit() { return std::system("command -v prlimit >/dev/null 2>&1") == 0; }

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
  if (!HavePrlimit()) GTEST_SKIP() << "prlimit (util-linux) is needed to limit a running run";
  if (*GetParam() == '\0' && kSanitized) {
    // The sanitizers' check of a virtual call on a listing thread needs
    // descriptors of its own, and reports a false error without them.
    GTEST_SKIP() << "the listing threads are limited only in a build without sanitizers";
  }
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::string before = ReadWholeFile(Db("ZEV.DAT"));
  std::string beforeIndex = ReadWholeFile(Db("ZEV.IX"));
  MakeBigTree();
  ZevResult r = RunLimitedWhen("scan C", SizeAtLeast("ZEV~SCAN.DAT", 200 * kRecord), "ZEV~SCAN.IX");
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
