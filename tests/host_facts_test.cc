// Host facts end to end: the real binary when what it asks of the system is
// not there to read (no descriptor left, no mount table), when the directory
// it starts in was deleted, and when a typed path ends in a symbolic link.
// A fact that cannot be read ends the command with the line that names it,
// and nothing changes anywhere: no database replaced, no directory made or
// removed at some other place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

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

// The sanitizers' runtime opens files and reads /proc of its own (the
// checks of virtual calls, the stack's bounds), and reports false errors
// without them; the memory host's tests hold the same cases in those builds.
constexpr char kNeedsPlainBuild[] =
    "the sanitizers need descriptors and /proc of their own: run in a build without them";

class HostFactsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = tree_.MakeDirs("c");
    db_ = tree_.MakeDirs("db");
    for (int i = 0; i < 200; ++i)
      tree_.MakeDirs("c/d" + std::to_string(i / 20) + "/e" + std::to_string(i));
  }

  std::vector<std::string> Env(const std::string& drives = "") const {
    return {"ZEVDRIVES=" + (drives.empty() ? "C=" + c_.string() : drives), "ZEVDIR=" + db_.string(),
            "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "ZEVSCANTHREADS=0"};
  }

  // Runs `zev ARGS` through sh after `prefix` (a shell command that sets
  // the state up), in `cwd`.
  ZevResult Sh(const std::string& prefix, const std::string& args, const fs::path& cwd,
               const std::vector<std::string>& env) const {
    std::string command = prefix + " exec \"$0\" " + args;
    return RunProcess({"sh", "-c", command, ZevBinary().string()}, env, cwd);
  }

  std::string LastLine(const std::string& out) const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
  }

  FixtureTree tree_;
  fs::path c_;
  fs::path db_;
};

// `ulimit -n` so low that the mount table, the drive's root or a directory
// of the walk cannot be opened: SCAN ends with exit 16 and the line that says
// what could not be read, and the database is byte for byte the one before
// (before, with 6 the drive was "not processed" and an empty database
// replaced it, exit 0). A limit the whole walk fits in is a scan like any.
TEST_F(HostFactsE2eTest, ScanUnderADescriptorLimitLeavesTheDatabaseAsItWas) {
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  ASSERT_EQ(RunZev({{"scan", "C"}, Env(), c_}).exitCode, 0);
  const std::string data = ReadWholeFile(db_ / "ZEV.DAT");
  const std::string index = ReadWholeFile(db_ / "ZEV.IX");
  ASSERT_GT(data.size(), 200u * 359u);
  int failed = 0;
  for (int limit = 5; limit <= 10; ++limit) {
    ZevResult r = Sh("ulimit -n " + std::to_string(limit) + " &&", "scan C", c_, Env());
    std::string last = LastLine(r.out);
    EXPECT_EQ(r.out.find("not processed"), std::string::npos) << limit << "\n" << r.out;
    if (r.exitCode == 0) {
      EXPECT_NE(r.out.find("Collected:          211 unique"), std::string::npos) << r.out;
      continue;
    }
    ++failed;
    EXPECT_EQ(r.exitCode, 16) << limit << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("Collected"), std::string::npos) << limit << "\n" << r.out;
    EXPECT_TRUE(last.find(" Unable to read ") == 1 || last.rfind("Btree error ", 0) == 0)
        << limit << ": " << last;
    EXPECT_NE(last.find("Too many open files"), std::string::npos) << limit << ": " << last;
    EXPECT_EQ(ReadWholeFile(db_ / "ZEV.DAT"), data) << limit;
    EXPECT_EQ(ReadWholeFile(db_ / "ZEV.IX"), index) << limit;
  }
  EXPECT_GE(failed, 2) << "the limits of 5 and 6 leave no descriptor for the walk";
}

// A /proc without self/mountinfo (a tmpfs over it in a mount namespace of
// its own): SCAN and MD end with the mount table's line, nothing is made and
// the database stays.
TEST_F(HostFactsE2eTest, WithoutAMountTableScanAndMdChangeNothing) {
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  if (RunProcess({"unshare", "-m", "true"}, Env(), c_).exitCode != 0) {
    GTEST_SKIP() << "unshare -m is refused here";
  }
  ASSERT_EQ(RunZev({{"scan", "C"}, Env(), c_}).exitCode, 0);
  const std::string data = ReadWholeFile(db_ / "ZEV.DAT");
  const std::string hide = "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"'";
  for (const char* args : {"scan C", "md NEW"}) {
    std::string command = hide + " \"$0\" " + args;
    ZevResult r = RunProcess({"sh", "-c", command, ZevBinary().string()}, Env(), c_);
    EXPECT_EQ(r.exitCode, 16) << args << "\n" << r.out << r.err;
    EXPECT_EQ(LastLine(r.out).find(" Unable to read the mount table: "), 1u) << args << "\n"
                                                                             << r.out;
    EXPECT_EQ(r.out.find("Database not updated"), std::string::npos) << r.out;
    EXPECT_EQ(ReadWholeFile(db_ / "ZEV.DAT"), data) << args;
  }
  EXPECT_FALSE(fs::exists(c_ / "NEW"));
}

// The commands: the run starts in a directory that was deleted.
// RD of a relative name removes nothing at the drive's root, MD makes
// nothing there; both end with their messages (before, T/victim was
// removed and T/x made, exit 0).
TEST_F(HostFactsE2eTest, ADeletedCurrentDirectoryActsNowhere) {
  fs::path t = tree_.MakeDirs("T");
  tree_.MakeDirs("T/a/gone");
  tree_.MakeDirs("T/victim");
  std::vector<std::string> env = Env("C=" + t.string());
  ASSERT_EQ(RunZev({{"scan", "C"}, env, t}).exitCode, 0);
  const std::string data = ReadWholeFile(db_ / "ZEV.DAT");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"rd victim", "Directory does not exist"},
      {"rd ..\\..\\victim", "Directory does not exist"},
      {"md x", "Parent directory does not exist"},
      {"md ..\\x", "Parent directory does not exist"},
  };
  for (const Case& c : cases) {
    fs::create_directories(t / "a" / "gone");
    ZevResult r = Sh("cd a/gone && rmdir ../gone &&", c.args, t, env);
    EXPECT_EQ(r.exitCode, 16) << c.args << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, MessageOutput(c.message)) << c.args;
    EXPECT_TRUE(fs::is_directory(t / "victim")) << c.args;
    EXPECT_FALSE(fs::exists(t / "x")) << c.args;
    EXPECT_FALSE(fs::exists(t / "a" / "x")) << c.args;
    EXPECT_EQ(ReadWholeFile(db_ / "ZEV.DAT"), data) << c.args;
  }
}

// The reproduction: C:\lnk is a symbolic link to C:\work. Typed to
// CD from inside the drive and from outside it, it reaches the link's
// directory; a link that leads nowhere fails from both, never with exit 0
// (before, from outside the run handed back the drive's root, and from
// inside it failed and opened the pick list).
TEST_F(HostFactsE2eTest, APathEndingInALinkIsReachedFromInsideAndOutsideTheDrive) {
  fs::path r = tree_.MakeDirs("r/c");
  tree_.MakeDirs("r/c/work/deep");
  fs::create_directory_symlink(r / "work", r / "lnk");
  fs::create_directory_symlink(r / "nowhere", r / "dead");
  std::vector<std::string> env = Env("C=" + r.string());
  ASSERT_EQ(RunZev({{"scan", "C"}, env, r}).exitCode, 0);
  for (const fs::path& from : {r, r / "work" / "deep", tree_.Root()}) {
    for (const char* typed : {"C:\\lnk", "C:\\LNK", "C:/lnk"}) {
      ZevResult z = RunZev({{"cd", typed}, env, from});
      EXPECT_EQ(z.exitCode, 0) << from << " " << typed << "\n" << z.out << z.err;
      std::string out = z.out;
      while (!out.empty() && out.back() == '\n') out.pop_back();
      std::error_code error;
      EXPECT_EQ(fs::canonical(out, error), r / "work") << from << " " << typed << ": " << z.out;
    }
    ZevResult dead = RunZev({{"cd", "C:\\dead"}, env, from});
    EXPECT_NE(dead.exitCode, 0) << from << "\n" << dead.out;
  }
}

}  // namespace
}  // namespace zev::e2e
