// CD end to end: the real binary on fixture drives under the build directory,
// the database made by the program's own SCAN, the hand-off file made by the
// test as the shell function makes it and read back to see where the shell
// would land. Cases that show the pick list run the binary in tmux at 80x25.
// Every case runs with long names on (the default) and off (ZEVLFN=0).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "tmux_session_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

struct CdResult {
  ZevResult run;
  std::string handedOff;           // what the program wrote into ZEVCWD
  std::vector<std::string> items;  // the pick list's rows, when it was shown
};

class CdEndToEndTest : public ::testing::TestWithParam<bool> {
 protected:
  bool LongNames() const { return GetParam(); }

  // Creates the directory as well as naming it, so a bare call such as Dir("d") is enough to give
  // drive D a root.
  fs::path Dir(const std::string& relative) { return tree_.MakeDirs(relative); }

  // A non-empty `drives` replaces the whole map, so "C=..." alone takes drive D away. Building the
  // list also creates the db directory.
  std::vector<std::string> Env(const std::string& drives = "") {
    std::vector<std::string> env = {
        "ZEVDRIVES=" + (drives.empty() ? "C=" + (tree_.Root() / "c").string() +
                                             ";D=" + (tree_.Root() / "d").string()
                                       : drives),
        "ZEVDIR=" + Dir("db").string(), "ZEVCWD=" + HandOffFile().string()};
    if (!LongNames()) env.push_back("ZEVLFN=0");
    // Holds at most one entry. A test sets it before Scan() so that SCAN and CD run under the same
    // setting.
    if (!extraEnv_.empty()) env.push_back(extraEnv_);
    return env;
  }

  fs::path HandOffFile() { return tree_.Root() / "handoff"; }

  // A new empty hand-off file, as the shell function makes one per call.
  void FreshHandOff() {
    // Removing the old file first keeps the path of an earlier Cd() in the same test from passing
    // for this one's.
    fs::remove(HandOffFile());
    tree_.MakeFile("handoff", "");
  }

  // Both roots are made first because Env() maps C and D whether or not the test has put anything
  // in them.
  void Scan() {
    Dir("c");
    Dir("d");
    ZevResult r = RunZev({{"scan"}, Env(), tree_.Root() / "c"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // `drives` holds for this run only; the database keeps what Scan() recorded under the default
  // map.
  CdResult Cd(const std::string& arg, const fs::path& cwd, const std::string& drives = "") {
    FreshHandOff();
    CdResult result;
    result.run = RunZev({{"cd", arg}, Env(drives), cwd});
    result.handedOff = ReadWholeFile(HandOffFile());
    return result;
  }

  // Runs CD in tmux, waits for the pick list, presses `keys` and waits for
  // the end of the run.
  // `whileShown` runs once the list is on the screen, before the keys.
  CdResult CdInTerminal(const std::string& arg, const fs::path& cwd, const std::string& keys,
                        const std::function<void(TmuxSession&)>& whileShown = nullptr) {
    CdResult result;
    FreshHandOff();
    fs::path rc = tree_.Root() / "tmux.rc";
    fs::path out = tree_.Root() / "tmux.out";
    fs::remove(rc);
    std::string script = "cd -- " + Quote(cwd.string()) + " && env -i TERM=\"$TERM\"";
    for (const std::string& e : Env()) script += " " + Quote(e);
    script += " " + Quote(ZevBinary().string()) + " cd " + Quote(arg) + " >" + Quote(out.string()) +
              "; echo $? >" + Quote(rc.string()) + ".tmp; mv " + Quote(rc.string()) + ".tmp " +
              Quote(rc.string()) + "\n";
    fs::path scriptPath = tree_.MakeFile("cd.sh", script);
    TmuxSession tmux;
    if (!tmux.Start(scriptPath)) {
      ADD_FAILURE() << "tmux did not start";
      return result;
    }
    if (tmux.WaitFor(" Pick a directory ")) {
      result.items = PickListRows(tmux.Capture());
      if (whileShown) whileShown(tmux);
      tmux.Send(keys);
    } else {
      ADD_FAILURE() << "no pick list:\n" << tmux.Capture();
    }
    for (int i = 0; i < 200 && !fs::exists(rc); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    result.run.exitCode = fs::exists(rc) ? std::atoi(ReadWholeFile(rc).c_str()) : -1;
    result.run.out = ReadWholeFile(out);
    result.handedOff = ReadWholeFile(HandOffFile());
    return result;
  }

  // Names a path without creating it, unlike Dir(), so an expected result cannot bring its own
  // directory into being.
  std::string Host(const std::string& relative) { return (tree_.Root() / relative).string(); }

  FixtureTree tree_;
  std::string extraEnv_;
};

INSTANTIATE_TEST_SUITE_P(BothModes, CdEndToEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "LongNames" : "ShortNames";
                         });

// A relative ZEVCWD names the file in the directory the run started in,
// opened before CD changes anywhere (before, nothing was written).
TEST_P(CdEndToEndTest, ARelativeZevcwdIsTheFileInTheStartDirectory) {
  fs::path start = tree_.MakeDirs("c/START");
  tree_.MakeDirs("c/START/INNER");
  // Both directories hold an empty file of the same name, so the contents show which one the
  // relative path was resolved against.
  tree_.MakeFile("c/START/handoff", "");
  tree_.MakeFile("c/START/INNER/handoff", "");
  std::vector<std::string> env = WithEntries(Env(), {"ZEVCWD=handoff"});
  ZevResult r = RunZev({{"cd", "INNER"}, env, start});
  EXPECT_EQ(r.exitCode, 16) << r.out << r.err;  // reached, then no database: 9903
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(start / "handoff"), (start / "INNER").string());
  EXPECT_EQ(ReadWholeFile(start / "INNER" / "handoff"), "");
}

TEST_P(CdEndToEndTest, RootAndParentChangeWithoutTouchingTheDatabase) {
  fs::path b = Dir("c/A/B");
  Dir("d");
  CdResult r = Cd("..", b);  // there is no database: opening it would give 9903
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c/A"));
  r = Cd("\\", b);
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c"));
  EXPECT_FALSE(fs::exists(tree_.Root() / "db" / "ZEV.DAT"));
}

// From c/A/B three dots already mean two levels up, which is the root of C. Five would mean four
// levels, more than there are, and the result is still the root.
TEST_P(CdEndToEndTest, FiveDotsUnderTwoLevelsBecomeThree) {
  fs::path b = Dir("c/A/B");
  Dir("d");
  CdResult r = Cd(".....", b);
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c"));
}

// Three TOOLS directories are recorded, so the database alone could not settle the choice;
// starting in d/X does.
TEST_P(CdEndToEndTest, ANameBelowTheCurrentDirectoryWinsOverTheDatabase) {
  Dir("c/TOOLS");
  Dir("d/TOOLS");
  Dir("d/X/TOOLS");
  Scan();
  CdResult r = Cd("TOOLS", tree_.Root() / "d/X");
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("d/X/TOOLS"));
}

// The typed lower case matches TOOLS exactly. TOOLS2 only contains the text, so it is no rival and
// no pick list is needed.
TEST_P(CdEndToEndTest, OneExactMatchIsChangedToAtOnce) {
  Dir("c/TOOLS");
  Dir("d/OLD/TOOLS2");
  Scan();
  CdResult r = Cd("tools", tree_.Root() / "d");
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c/TOOLS"));
}

TEST_P(CdEndToEndTest, ADescriptionMatchIsACandidate) {
  Dir("c/GAMES");
  // No directory name contains "saved", so only this text can lead to GAMES. It has to be in place
  // before SCAN reads the tree.
  tree_.MakeFile("c/GAMES/ZEV.DES", "Old saved positions\r\n");
  Dir("c/TOOLS");
  Scan();
  CdResult r = Cd("saved", tree_.Root() / "d");
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c/GAMES"));
}

// The two results are independent: the hand-off is already filled when the missing database ends
// the run with 16.
TEST_P(CdEndToEndTest, DirectChangeWithoutDatabaseChangesAndThenEndsWith9903) {
  Dir("c/GAMES");
  CdResult r = Cd("C:\\GAMES", Dir("d"));
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out,
            MessageOutput("Btree error 9903, database not found, use ZEV SCAN to create"));
  EXPECT_EQ(r.handedOff, Host("c/GAMES"));
}

TEST_P(CdEndToEndTest, ARecordedDirectoryThatIsGoneLeavesTheShellWhereItWas) {
  Dir("c/GONE");
  Scan();
  // Removed after SCAN, so the record outlives the directory and the failure comes at the change,
  // not at the search.
  fs::remove(tree_.Root() / "c/GONE");
  CdResult r = Cd("GONE", tree_.Root() / "d");
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out, MessageOutput("Unable to ChDir"));
  EXPECT_EQ(r.handedOff, "");
}

TEST_P(CdEndToEndTest, ACandidateOnADriveThatIsNotReadyLeavesTheShellWhereItWas) {
  Dir("d/DATA");
  Scan();
  // Drive D is gone from the map: its directory is no longer reachable.
  CdResult r = Cd("DATA", tree_.Root() / "c", "C=" + Host("c"));
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out,
            MessageOutput(LongNames() ? "Unable to ChDir, drive D: not ready" : "Unable to ChDir"));
  EXPECT_EQ(r.handedOff, "");
}

// Needs a file system that tells case apart. Only the hand-off is compared, since without a
// database the run does not end with 0.
TEST_P(CdEndToEndTest, TheTypedCaseIsReachedOfTwoNamesDifferingInCase) {
  Dir("c/Tools");
  Dir("c/TOOLS");
  Dir("d");
  CdResult r = Cd("Tools", tree_.Root() / "c");
  EXPECT_EQ(r.handedOff, Host("c/Tools"));
  r = Cd("TOOLS", tree_.Root() / "c");
  EXPECT_EQ(r.handedOff, Host("c/TOOLS"));
}

TEST_P(CdEndToEndTest, WithoutATerminalThePickListCannotBeCreated) {
  Dir("c/TOOLS");
  Dir("d/TOOLS");
  Scan();
  // Two exact matches need a choice, and c/A has no TOOLS of its own to settle it first.
  CdResult r = Cd("TOOLS", Dir("c/A"));
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out, MessageOutput("Failed to init picklist, status 8100"));
  EXPECT_EQ(r.handedOff, "");
}

// Runs the binary with `stdoutFd` as its standard output and SIGPIPE
// ignored (as a parent may leave it, so that a closed pipe is a failed write
// and not a signal), after `inChild` (a limit to set, say); its standard
// error comes back through a pipe.
ZevResult RunWithStdout(const ZevCall& call, int stdoutFd, void (*inChild)() = nullptr) {
  std::vector<std::string> argv = {ZevBinary().string()};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env = call.env;
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ZevResult result;
  int err[2];
  if (pipe(err) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    if (inChild != nullptr) inChild();
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || chdir(call.cwd.c_str()) != 0 || dup2(stdoutFd, 1) < 0 || dup2(err[1], 2) < 0 ||
        dup2(in, 0) < 0) {
      _exit(125);
    }
    close(err[0]);
    execve(args[0], args.data(), envp.data());
    _exit(126);
  }
  close(err[1]);
  // The few lines of standard error fit the pipe: read once the run is over.
  int status = 0;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) result.err.append(buf, n);
  close(err[0]);
  if (!waited) return result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The path CD prints without ZEVCWD is its whole output: a standard output
// that cannot take it (a full device, a pipe whose reader has gone) ends the
// run with 16 and a line on standard error, never with 0.
TEST_P(CdEndToEndTest, APathThatCannotBeWrittenEndsWith16) {
  Dir("c/A05");
  Scan();
  struct Case {
    const char* what;
    std::function<int()> open;  // the descriptor standard output gets; -1: none
    const char* reason;
  } cases[] = {
      {"/dev/full", [] { return open("/dev/full", O_WRONLY); }, "No space left on device"},
      {"a closed pipe",
       [] {
         int fds[2];
         if (pipe(fds) != 0) return -1;
         close(fds[0]);
         return fds[1];
       },
       "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    ZevResult r = RunWithStdout({{"cd", "a05"}, WithEntries(Env(), {"ZEVCWD="}), Dir("d")}, fd);
    close(fd);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_EQ(r.err, MessageOutput(std::string("Unable to write to standard output: ") + c.reason));
  }
}

// A hand-off file that cannot take the directory (here a file-size limit of
// 0 makes the write fail as a full file system does) hands nothing back and
// ends the run with 16 and the reason on standard error.
TEST_P(CdEndToEndTest, AHandOffFileThatCannotBeWrittenEndsWith16) {
  const fs::path start = Dir("c/A/B");
  FreshHandOff();
  const int out = open("/dev/null", O_WRONLY);
  ASSERT_GE(out, 0);
  ZevResult r = RunWithStdout({{"cd", ".."}, Env(), start}, out, [] {
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
  });
  close(out);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.err, "zev: directory not handed back: ZEVCWD file " + HandOffFile().string() +
                       " cannot be written: File too large\n");
  EXPECT_EQ(ReadWholeFile(HandOffFile()), "");
}

class CdPickListTest : public CdEndToEndTest {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

// Parameters belong to a fixture class, so the derived one needs its own instantiation; the one
// for the base does not reach it.
INSTANTIATE_TEST_SUITE_P(BothModes, CdPickListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "LongNames" : "ShortNames";
                         });

TEST_P(CdPickListTest, TwoExactMatchesOfferBothAndEnterChangesToTheChosenOne) {
  Dir("c/TOOLS");
  Dir("d/TOOLS");
  Scan();
  // The first row is selected at the start, so one Down moves from C:\TOOLS to D:\TOOLS.
  CdResult r = CdInTerminal("tools", Dir("c/A"), "Down Enter");
  EXPECT_EQ(r.items, (std::vector<std::string>{"C:\\TOOLS", "D:\\TOOLS"}));
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("d/TOOLS"));
}

// A CD whose search had to write the search file again lets the writer lock
// go once the file is in place, and the access lock before the list opens:
// an MD in another shell succeeds while the list is still on the screen
// (with a lock held, it would wait 30 seconds and fail with 10140).
TEST_P(CdPickListTest, AnMdSucceedsWhileTheListIsOpenAfterTheSearchFileWasWritten) {
  Dir("c/TOOLS");
  Dir("d/TOOLS");
  Scan();
  const fs::path searchFile = tree_.Root() / "db" / "ZEV.SRC";
  ASSERT_TRUE(fs::remove(searchFile)) << "the search walks the keys and writes the file";
  ZevResult md;
  bool stillShown = false;
  CdResult r = CdInTerminal("tools", Dir("c/A"), "Escape", [&](TmuxSession& tmux) {
    md = RunZev({{"md", "C:\\NEWDIR"}, Env(), Dir("c")});
    stillShown = !PickListRows(tmux.Capture()).empty();
  });
  EXPECT_EQ(md.exitCode, 0) << md.out << md.err;
  EXPECT_NE(md.out.find("Updating database"), std::string::npos) << md.out;
  EXPECT_TRUE(fs::is_directory(tree_.Root() / "c/NEWDIR"));
  EXPECT_TRUE(stillShown) << "the MD ran while the list was open";
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out, MessageOutput("No choice was made"));
}

TEST_P(CdPickListTest, EscapeLeavesTheShellWhereItWas) {
  Dir("c/TOOLS");
  Dir("d/TOOLS");
  Scan();
  CdResult r = CdInTerminal("tools", Dir("c/A"), "Escape");
  EXPECT_EQ(r.run.exitCode, 16);
  EXPECT_EQ(r.run.out, MessageOutput("No choice was made"));
  EXPECT_EQ(r.handedOff, "");
}

// C:\TOOLS\BIN contains "OOL" in its path but ends in BIN, so it is not listed.
TEST_P(CdPickListTest, SubstringMatchesTheLastComponentOnly) {
  Dir("c/TOOLS/BIN");
  Dir("c/SCHOOL");
  Scan();
  CdResult r = CdInTerminal("OOL", Dir("d"), "Enter");
  EXPECT_EQ(r.items, (std::vector<std::string>{"C:\\SCHOOL", "C:\\TOOLS"}));
  EXPECT_EQ(r.handedOff, Host("c/SCHOOL"));
}

TEST_P(CdPickListTest, NoMatchOffersTheWholeDatabase) {
  Dir("c/A");
  Dir("c/B");
  Dir("d/C");
  Scan();
  CdResult r = CdInTerminal("XYZ", tree_.Root() / "c", "Escape");
  // The drive roots are records too, which makes five rows for three directories.
  EXPECT_EQ(r.items, (std::vector<std::string>{"C:\\", "C:\\A", "C:\\B", "D:\\", "D:\\C"}));
}

TEST_P(CdPickListTest, SoundAlikeOffersTheDirectoryOnceForEachSoundMatch) {
  Dir("c/TOOLS");
  Dir("c/DATA");
  extraEnv_ = "ZEVPRM=S";
  Scan();
  CdResult r = CdInTerminal("TULS", Dir("d"), "Enter");
  // The repeated row is expected, and either one leads to the same directory.
  EXPECT_EQ(r.items, (std::vector<std::string>{"C:\\TOOLS", "C:\\TOOLS"}));
  EXPECT_EQ(r.handedOff, Host("c/TOOLS"));
}

TEST_P(CdPickListTest, MoreThanAThousandMatchesOfferTheFirstThousand) {
  for (int i = 1; i <= 1005; ++i) {
    char name[16];
    // Four digits with leading zeros make the order by name the order by number, so the thousandth
    // match is M1000.
    std::snprintf(name, sizeof name, "c/M%04d", i);
    Dir(name);
  }
  Scan();
  // The screen shows only part of the list, so the limit is tested by its last row: End lands on
  // M1000, where an uncut list would give M1005.
  CdResult r = CdInTerminal("M", Dir("d"), "End Enter");
  ASSERT_FALSE(r.items.empty());
  EXPECT_EQ(r.items.front(), "C:\\M0001");
  EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
  EXPECT_EQ(r.handedOff, Host("c/M1000"));
}

}  // namespace
}  // namespace zev::e2e
