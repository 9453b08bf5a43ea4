// The shell hook of the shipped functions (shell-integration/zev.sh for bash
// and zsh, zev.fish for fish), in each shell that is installed, against the
// real program behind a wrapper that logs each run (its directory, ZEV_HOOK,
// its arguments). The shell reads its commands one line at a time; between
// steps it waits for the hook's detached run with zev-wait-pid (a pidfd), so
// nothing depends on timing: each report starts with none in flight.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

bool Installed(const std::string& shell) {
  return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path SourceDir() { return TestSourceDir(); }

fs::path WaitPid() { return fs::path(TestBuildDir()) / "tests" / "zev-wait-pid"; }

// One logged run of the program: where it ran, ZEV_HOOK, its arguments.
struct LoggedRun {
  std::string dir, hook, args;
};

enum class UserPromptCommand { kNone, kString, kArray };

struct HookCase {
  const char* shell;
  UserPromptCommand user;
};

void PrintTo(const HookCase& c, std::ostream* os) { *os << c.shell << static_cast<int>(c.user); }

class ShellHookTest : public ::testing::TestWithParam<HookCase> {
 protected:
  void SetUp() override {
    if (!Installed(GetParam().shell)) GTEST_SKIP() << GetParam().shell << " is not installed";
    ASSERT_TRUE(fs::exists(WaitPid())) << WaitPid() << " is not built";
    c = tree.MakeDirs("c");
    db = tree.MakeDirs("db");
    start = tree.MakeDirs("c/start");
    target = tree.MakeDirs("c/proj/targetdir");
    home = tree.MakeDirs("home");
    tmp = tree.MakeDirs("tmp");
    wrapper =
        tree.MakeFile("bin/zev",
                      "#!/bin/sh\n"
                      "printf '%s|%s|%s\\n' \"$PWD\" \"${ZEV_HOOK-}\" \"$*\" >> \"$RUN_LOG\"\n"
                      // What a hook that left the streams to the
                      // program would show on the terminal.
                      "[ \"$1\" = --visited ] && echo out && echo err >&2\n"
                      "exec \"$REAL_ZEV\" \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    ZevResult scan = RunZev({{"scan"}, ZevEnv(), c});
    ASSERT_EQ(scan.exitCode, 0) << scan.out << scan.err;
    // Made after the scan: unknown until visited.
    fresh = tree.MakeDirs("c/made/afterscan");
  }

  std::vector<std::string> ZevEnv() const {
    return {"ZEVDRIVES=C=" + c.string(), "ZEVDIR=" + db.string(), "ZEVSKIP="};
  }

  // The session: the script sourced, the shell in `start`, then the
  // directory made after the scan entered (and `false` run), then "zev cd
  // targetdir"; the shell waits for the hook's run after each.
  std::string Session() const {
    const std::string shell = GetParam().shell;
    if (shell == "fish") {
      return "source $ZEV_SCRIPT\n"
             "cd -- $START\n"
             "$WAIT_PID $__zev_pid\n"
             "cd -- $FRESH; false\n"
             "echo $status >> $STATUS_LOG\n"
             "$WAIT_PID $__zev_pid\n"
             "zev cd targetdir\n"
             "echo $status >> $STATUS_LOG\n"
             "$WAIT_PID $__zev_pid\n"
             "exit\n";
    }
    std::string user;
    if (GetParam().user == UserPromptCommand::kArray) {
      user = "PROMPT_COMMAND=('echo \"user:$?\" >> \"$USER_LOG\"' ':')\n";
    } else if (GetParam().user == UserPromptCommand::kString) {
      user = "PROMPT_COMMAND='echo \"user:$?\" >> \"$USER_LOG\"'\n";
    }
    return user +
           ". \"$ZEV_SCRIPT\"\n"
           "cd -- \"$START\"\n"
           "\"$WAIT_PID\" \"${__zev_pid-}\"\n"
           "cd -- \"$FRESH\"; false\n"
           "echo \"$?\" >> \"$STATUS_LOG\"\n"
           "\"$WAIT_PID\" \"${__zev_pid-}\"\n"
           "zev cd targetdir\n"
           "echo \"$?\" >> \"$STATUS_LOG\"\n"
           "\"$WAIT_PID\" \"${__zev_pid-}\"\n"
           "exit\n";
  }

  ZevResult RunSession(const std::vector<std::string>& more) { return Run(Session(), more); }

  // The shell reading `session`, with the fixture's environment and `more`.
  ZevResult Run(const std::string& session, const std::vector<std::string>& more) {
    const std::string shell = GetParam().shell;
    fs::path input = tree.MakeFile("session", session);
    std::vector<std::string> argv;
    if (shell == "bash") {
      // Interactive, so that it runs PROMPT_COMMAND; line by line from the
      // file, without line editing.
      argv = {"sh", "-c", "exec bash --norc --noprofile --noediting -i < \"$0\"", input.string()};
    } else if (shell == "zsh") {
      argv = {"sh", "-c", "exec zsh -f < \"$0\"", input.string()};
    } else {
      argv = {"sh", "-c", "exec fish --no-config < \"$0\"", input.string()};
    }
    std::vector<std::string> env = {"PATH=" + (tree.Root() / "bin").string() + ":/usr/bin:/bin",
                                    "HOME=" + home.string(),
                                    "TMPDIR=" + tmp.string(),
                                    "PS1=",
                                    "ZEV_SCRIPT=" + Script().string(),
                                    "REAL_ZEV=" + ZevBinary().string(),
                                    "RUN_LOG=" + Log("runs").string(),
                                    "STATUS_LOG=" + Log("status").string(),
                                    "USER_LOG=" + Log("user").string(),
                                    "WAIT_PID=" + WaitPid().string(),
                                    "START=" + start.string(),
                                    "FRESH=" + fresh.string()};
    for (const std::string& e : ZevEnv()) env.push_back(e);
    return RunProcess(argv, WithEntries(env, more), start);
  }

  fs::path Script() const {
    return SourceDir() / "shell-integration" /
           (std::string(GetParam().shell) == "fish" ? "zev.fish" : "zev.sh");
  }
  fs::path Log(const std::string& name) const { return tree.Root() / (name + ".log"); }

  std::vector<LoggedRun> Runs() const {
    std::vector<LoggedRun> runs;
    std::istringstream lines(ReadWholeFile(Log("runs")));
    std::string line;
    while (std::getline(lines, line)) {
      size_t a = line.find('|');
      size_t b = line.find('|', a + 1);
      runs.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return runs;
  }

  // What the shell wrote on standard error beyond what an interactive bash
  // without a terminal always says.
  static std::string Unexpected(const std::string& err) {
    std::istringstream lines(err);
    std::string line, rest;
    while (std::getline(lines, line)) {
      if (line.rfind("bash: cannot set terminal process group", 0) == 0 ||
          line == "bash: no job control in this shell" || line == "exit") {
        continue;
      }
      rest += line + "\n";
    }
    return rest;
  }

  // The score of each long path in the user's use file, as "%.3f" (the
  // binary layout of docs/file_format.md: a 24-byte header with the count
  // at 12, 32-byte entries with the score at 16, then the paths
  // front-coded).
  std::map<std::string, std::string> UseScores() const {
    std::map<std::string, std::string> scores;
    fs::path dir = home / ".local/state/zev";
    if (!fs::is_directory(dir)) return scores;
    for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
      std::string bytes = ReadWholeFile(file.path());
      if (bytes.size() < 24 || bytes.compare(0, 11, "zev-uses 2\n") != 0) continue;
      auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
      };
      uint64_t entries = le(12, 4);
      size_t at = 24 + 32 * entries;
      std::string path;
      for (uint64_t i = 0; i < entries && at + 2 <= bytes.size(); ++i) {
        size_t shared = static_cast<uint8_t>(bytes[at]);
        size_t rest = static_cast<uint8_t>(bytes[at + 1]);
        path = path.substr(0, shared) + bytes.substr(at + 2, rest);
        at += 2 + rest;
        uint64_t bits = le(24 + 32 * i + 16, 8);
        double score;
        std::memcpy(&score, &bits, 8);
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", score);
        scores[path] = text;
      }
    }
    return scores;
  }

  // Where `zev cd NAME` lands now (the real program, no hand-off file).
  std::string Lands(const std::string& name) { return RunZev({{"cd", name}, ZevEnv(), c}).out; }

  FixtureTree tree;
  fs::path c, db, start, target, fresh, home, tmp, wrapper;
};

TEST_P(ShellHookTest, RecordsTheDirectoryEnteredSilentlyAndCountsAZevCdOnce) {
  ZevResult r = RunSession({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Unexpected(r.err), "");

  // The status of the command line is the command's, hook or not.
  EXPECT_EQ(ReadWholeFile(Log("status")), "1\n0\n");
  if (GetParam().user != UserPromptCommand::kNone) {
    // The user's own PROMPT_COMMAND still runs, and sees that status too.
    std::string user = ReadWholeFile(Log("user"));
    EXPECT_NE(user.find("user:1\n"), std::string::npos) << user;
  }

  // Each directory entered reported once; CD told that the hook counts.
  std::vector<std::string> visited;
  int cds = 0;
  for (const LoggedRun& run : Runs()) {
    if (run.args == "--visited") {
      EXPECT_EQ(run.hook, "") << run.dir;
      visited.push_back(run.dir);
    } else {
      EXPECT_EQ(run.args, "cd targetdir");
      EXPECT_EQ(run.hook, "1");
      ++cds;
    }
  }
  EXPECT_EQ(cds, 1);
  EXPECT_EQ(visited, (std::vector<std::string>{start.string(), fresh.string(), target.string()}));

  // The directory made after the scan is in the database now.
  EXPECT_EQ(Lands("afterscan"), fresh.string() + "\n");
  // Each directory entered counted once: the change zev cd made by the hook
  // alone.
  std::map<std::string, std::string> scores = UseScores();
  EXPECT_EQ(scores["C:\\start"], "1.000");
  EXPECT_EQ(scores["C:\\made\\afterscan"], "1.000");
  EXPECT_EQ(scores["C:\\proj\\targetdir"], "1.000");
}

// At most one report in flight per shell: while one runs (the program held
// at a gate, a FIFO the session opens when it lets it go), the directories
// entered start none; bash reports the directory it is in at the first
// prompt after the report ended, zsh and fish at the next change.
TEST_P(ShellHookTest, OneReportAtATime) {
  const std::string shell = GetParam().shell;
  fs::path gate = tree.Root() / "gate";
  ASSERT_EQ(std::system(("mkfifo '" + gate.string() + "'").c_str()), 0);
  tree.MakeFile("bin/zev",
                "#!/bin/sh\n"
                "printf '%s|%s|%s\\n' \"$PWD\" \"${ZEV_HOOK-}\" \"$*\" >> \"$RUN_LOG\"\n"
                "read -r line < \"$GATE\"\n");
  fs::path a = tree.MakeDirs("c/a"), b = tree.MakeDirs("c/b"), d = tree.MakeDirs("c/d");
  std::string session;
  if (shell == "fish") {
    session =
        "source $ZEV_SCRIPT\n"
        "cd -- $A\n"  // reported; held at the gate
        "cd -- $B\n"
        "cd -- $D\n"
        "echo go > $GATE; $WAIT_PID $__zev_pid\n"
        "cd -- $A\n"  // reported
        "echo go > $GATE; $WAIT_PID $__zev_pid\n"
        "exit\n";
  } else {
    // bash reports START at its first prompt after sourcing, zsh only A.
    session =
        std::string(". \"$ZEV_SCRIPT\"\n") +
        (shell == "bash" ? "echo go > \"$GATE\"; \"$WAIT_PID\" \"$__zev_pid\"\n" : "") +
        "cd -- \"$A\"\n"
        "cd -- \"$B\"\n"
        "cd -- \"$D\"\n"
        "echo go > \"$GATE\"; \"$WAIT_PID\" \"$__zev_pid\"\n" +
        (shell == "bash" ? "echo go > \"$GATE\"; \"$WAIT_PID\" \"$__zev_pid\"\n"
                         : "cd -- \"$A\"\necho go > \"$GATE\"; \"$WAIT_PID\" \"$__zev_pid\"\n") +
        "exit\n";
  }
  ZevResult r = Run(
      session, {"GATE=" + gate.string(), "A=" + a.string(), "B=" + b.string(), "D=" + d.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Unexpected(r.err), "");
  std::vector<std::string> visited;
  for (const LoggedRun& run : Runs()) visited.push_back(run.dir);
  std::vector<std::string> expected = {a.string(), a.string()};
  if (shell == "bash") expected = {start.string(), a.string(), d.string()};
  EXPECT_EQ(visited, expected);
}

TEST_P(ShellHookTest, LearnZeroRecordsNothing) {
  ZevResult r = RunSession({"ZEV_LEARN=0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Unexpected(r.err), "");
  EXPECT_EQ(ReadWholeFile(Log("status")), "1\n0\n");
  std::vector<LoggedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, "cd targetdir");
  EXPECT_EQ(runs[0].hook, "");
  EXPECT_NE(Lands("afterscan"), fresh.string() + "\n");
  // Without the hook zev cd counts its own change, once.
  std::map<std::string, std::string> scores = UseScores();
  EXPECT_EQ(scores["C:\\proj\\targetdir"], "1.000");
  EXPECT_EQ(scores.count("C:\\start"), 0u);
}

const HookCase kCases[] = {{"bash", UserPromptCommand::kNone},
                           {"bash", UserPromptCommand::kString},
                           {"bash", UserPromptCommand::kArray},
                           {"zsh", UserPromptCommand::kNone},
                           {"fish", UserPromptCommand::kNone}};

std::string CaseName(const ::testing::TestParamInfo<HookCase>& c) {
  static const char* const kUser[] = {"", "WithUserString", "WithUserArray"};
  return std::string(c.param.shell) + kUser[static_cast<int>(c.param.user)];
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellHookTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace zev::e2e
