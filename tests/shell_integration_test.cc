// The shell functions shipped with the program (shell-integration/zev.sh for
// dash, bash and zsh; zev.fish for fish), run by each shell that is installed
// against a stand-in program that writes a chosen directory into the
// hand-off file, and against the real binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

struct ShellCase {
  const char* shell;
  const char* script;  // zev.sh or zev.fish
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.shell; }

const ShellCase kShells[] = {
    {"dash", "zev.sh"}, {"bash", "zev.sh"}, {"zsh", "zev.sh"}, {"fish", "zev.fish"}};

bool Installed(const std::string& shell) {
  return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path SourceDir() { return TestSourceDir(); }

class ShellIntegrationTest : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    if (!Installed(GetParam().shell)) {
      GTEST_SKIP() << GetParam().shell << " is not installed";
    }
    fake = tree.MakeFile("bin/fake",
                         "#!/bin/sh\n"
                         "printf '%s\\0' \"$@\" > \"$FAKE_ARGS\"\n"
                         "if [ -n \"$FAKE_TARGET\" ]; then printf '%s' \"$FAKE_TARGET\" > "
                         "\"$ZEVCWD\"; fi\n"
                         "exit \"$FAKE_RC\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    start = tree.MakeDirs("start");
    tmp = tree.MakeDirs("tmp");
    home = tree.MakeDirs("home");
  }

  // Sources the function, changes to `start`, runs zev with `args` and
  // records the directory the shell ends in and the function's status.
  ZevResult Zev(const std::vector<std::string>& args, std::vector<std::string> env) {
    const std::string shell = GetParam().shell;
    const fs::path script = SourceDir() / "shell-integration" / GetParam().script;
    std::vector<std::string> argv;
    if (shell == "fish") {
      argv = {shell, "--no-config", "-c",
              "source $ZEV_SCRIPT; cd -- $START; zev $argv; set -l code $status;"
              " printf '%s' $PWD > $PWD_OUT; exit $code"};
    } else {
      argv = {shell, "-c",
              ". \"$ZEV_SCRIPT\"; cd -- \"$START\"; zev \"$@\"; code=$?;"
              " printf '%s' \"$PWD\" > \"$PWD_OUT\"; exit $code",
              "zev-test"};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> base = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.string(), "TMPDIR=" + tmp.string(),
        "ZEV_SCRIPT=" + script.string(), "ZEV_PROGRAM=" + fake.string(), "START=" + start.string(),
        "PWD_OUT=" + (tree.Root() / "pwd").string(), "FAKE_ARGS=" + (tree.Root() / "args").string(),
        "FAKE_TARGET=", "FAKE_RC=0",
        // The hook's own runs of the program
        // are tested in shell_hook_test.cc.
        "ZEV_LEARN=0"};
    return RunProcess(argv, WithEntries(base, env), tree.Root());
  }

  std::string EndedIn() const { return ReadWholeFile(tree.Root() / "pwd"); }

  FixtureTree tree;
  fs::path fake, start, tmp, home;
};

TEST_P(ShellIntegrationTest, ChangesToTheDirectoryWrittenWithoutEvaluatingIt) {
  // Blanks, a newline, a leading dash, a command substitution and a trailing
  // newline: every byte must survive and nothing may be run.
  const fs::path target = tree.MakeDirs("-odd  $(touch evil) `touch evil2`\nname\n");
  const ZevResult r = Zev({"cd", "a b", ""}, {"FAKE_TARGET=" + target.string(), "FAKE_RC=3"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(EndedIn(), target.string()) << "stderr: " << r.err << " stdout: " << r.out;
  EXPECT_FALSE(fs::exists(tree.Root() / "evil"));
  EXPECT_FALSE(fs::exists(target / "evil"));
  EXPECT_FALSE(fs::exists(start / "evil2"));
  EXPECT_EQ(ReadWholeFile(tree.Root() / "args"), std::string("cd\0a b\0\0", 8));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the hand-off file is removed";
}

TEST_P(ShellIntegrationTest, StaysWhenNothingOrNoDirectoryIsWritten) {
  const fs::path file = tree.MakeFile("plain", "x");
  for (const std::string& target :
       {std::string(), file.string(), (tree.Root() / "missing").string()}) {
    const ZevResult r = Zev({"cd", "x"}, {"FAKE_TARGET=" + target, "FAKE_RC=16"});
    EXPECT_EQ(r.exitCode, 16) << target;
    EXPECT_EQ(EndedIn(), start.string()) << target;
    EXPECT_TRUE(fs::is_empty(tmp)) << target;
  }
}

TEST_P(ShellIntegrationTest, LeavesTheDatabaseDirectoryToTheProgram) {
  // The function sets no ZEVDIR: the program itself keeps its files in the
  // user's data directory, so a run with and without the function use the
  // same database.
  const fs::path data = tree.Root() / "data";
  const fs::path deep = tree.MakeDirs("proj/src/deepest");
  const std::vector<std::string> env = {"ZEV_PROGRAM=" + ZevBinary().string(),
                                        "ZEVDRIVES=C=" + tree.Root().string(),
                                        "XDG_DATA_HOME=" + data.string()};
  ZevResult r = Zev({"scan"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_TRUE(fs::is_regular_file(data / "zev" / "ZEV.DAT"));
  r = Zev({"cd", "deepest"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(EndedIn(), deep.string());

  // Without XDG_DATA_HOME: $HOME/.local/share/zev.
  r = Zev({"scan"}, {env[0], env[1]});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_TRUE(fs::is_regular_file(home / ".local/share/zev" / "ZEV.DAT"));

  // A ZEVDIR of the user's is used as it is and nothing is made elsewhere.
  const fs::path own = tree.MakeDirs("own");
  r = Zev({"scan"},
          {env[0], env[1], "ZEVDIR=" + own.string(), "XDG_DATA_HOME=" + data.string() + "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_TRUE(fs::is_regular_file(own / "ZEV.DAT"));
  EXPECT_FALSE(fs::exists(data.string() + "2/zev"));
}

TEST_P(ShellIntegrationTest, PassesTheRealProgramsExitCodeThrough) {
  const ZevResult r = Zev({"/?"}, {"ZEV_PROGRAM=" + ZevBinary().string()});
  EXPECT_EQ(r.exitCode, 255) << r.err;
  EXPECT_NE(r.out.find("Help for ZEV"), std::string::npos);
  EXPECT_EQ(EndedIn(), start.string());
  EXPECT_TRUE(fs::is_empty(tmp));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationTest, ::testing::ValuesIn(kShells),
                         [](const auto& shellInfo) { return std::string(shellInfo.param.shell); });

}  // namespace
}  // namespace zev::e2e
