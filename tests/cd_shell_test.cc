// CD through the shell functions of shell-integration/, sourced by real
// shells (bash, dash, zsh and fish, those installed): as a script, and
// interactive on a terminal in tmux through the pick list. The fixture
// drive's names hold text that a shell would run if it evaluated it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "tmux_session_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// How the tests speak to each shell: the file of functions it sources, its
// words for sourcing a file and for the last command's exit status, and its
// arguments for running a script and for an interactive session, both
// without start-up files, the session with the prompt "$ ".
struct ShellSyntax {
  const char* name;
  const char* functions;  // under shell-integration/
  const char* source;
  const char* status;
  const char* script;
  const char* interactive;
};

void PrintTo(const ShellSyntax& shell, std::ostream* os) { *os << shell.name; }

const ShellSyntax kShellSyntaxes[] = {
    {"bash", "zev.sh", ".", "$?", "--norc --noprofile", "--norc --noprofile -i"},
    {"dash", "zev.sh", ".", "$?", "", "-i"},
    {"zsh", "zev.sh", ".", "$?", "-f", "-f -i"},
    // fish takes no PS1: its prompt is a function.
    {"fish", "zev.fish", "source", "$status", "--no-config",
     "--no-config -i -C 'function fish_prompt; printf \"\\$ \"; end'"},
};

// The shell functions of shell-integration/, sourced by real shells: after
// "zev cd NAME" the shell itself stands in the directory, the exit code is
// the program's, and nothing in a directory name is ever run.
class CdShellFunctionTest : public ::testing::TestWithParam<ShellSyntax> {
 protected:
  void SetUp() override {
    if (std::system(("command -v " + Name() + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << Name() << " is not installed";
    }
    tree_.MakeDirs("c/start");
  }

  std::string Name() const { return GetParam().name; }
  std::string Host(const std::string& relative) const { return (tree_.Root() / relative).string(); }

  // `word` as one literal word of the shell (fish also takes a backslash in
  // single quotes as an escape).
  std::string Word(const std::string& word) const {
    if (Name() != "fish") return Quote(word);
    std::string q = "'";
    for (char ch : word) q += ch == '\\' || ch == '\'' ? std::string{'\\', ch} : std::string(1, ch);
    return q + "'";
  }

  std::string SourceLine() const {
    const fs::path dir = TestSourceDir();
    return std::string(GetParam().source) + " " +
           Word((dir / "shell-integration" / GetParam().functions).string());
  }

  // Commands that print "rc=" and the last command's status, then the
  // shell's directory; into the file `to` when it is given.
  std::string Report(const std::string& to = "") const {
    return std::string("echo \"rc=") + GetParam().status + "\"" +
           (to.empty() ? "" : " > " + Word(to)) + "; pwd" + (to.empty() ? "" : " >> " + Word(to));
  }

  // The start of a command line that runs a shell with nothing of the test's
  // environment.
  std::string CleanEnv() const {
    return "env -i HOME=" + Quote(tree_.MakeDirs("home").string()) +
           " PATH=/usr/bin:/bin ZEV_PROGRAM=" + Quote(ZevBinary().string()) +
           " TMPDIR=" + Quote(tree_.MakeDirs("tmp").string()) +
           " ZEVDRIVES=" + Quote("C=" + Host("c"));
  }

  // Runs `body` as a script after sourcing the functions, from the tree's
  // root; returns what it printed.
  std::string RunShell(const std::string& body) {
    const fs::path path = tree_.MakeFile("script", SourceLine() + "\n" + body);
    const fs::path out = tree_.Root() / "script.out";
    std::system(("cd " + Quote(tree_.Root().string()) + " && " + CleanEnv() + " " + Name() + " " +
                 GetParam().script + " " + Quote(path.string()) + " >" + Quote(out.string()) +
                 " 2>&1")
                    .c_str());
    return ReadWholeFile(out);
  }

  // The commands in the names would make files named x or y wherever the
  // shell stood; every shell starts inside the tree.
  void ExpectNothingRan() const {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree_.Root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name != "x" && name != "y") << entry.path();
    }
  }

  FixtureTree tree_;
};

INSTANTIATE_TEST_SUITE_P(Shells, CdShellFunctionTest, ::testing::ValuesIn(kShellSyntaxes),
                         [](const ::testing::TestParamInfo<ShellSyntax>& param) {
                           return std::string(param.param.name);
                         });

TEST_P(CdShellFunctionTest, ZevCdChangesTheShellsDirectoryAndKeepsTheExitCode) {
  // Blanks, both quotes, a command substitution, backticks, a ';', a '*' and
  // a trailing blank; then a leading '-'. Each is reached by another part.
  const std::string odd = "c/My $(touch x) `touch y`; * 'q\" -z ";
  const std::string leadingDash = "c/-L ok";
  tree_.MakeDirs(odd);
  tree_.MakeDirs(leadingDash);
  tree_.MakeDirs("c/TOOLS");
  const std::string start = Host("c/start");
  const std::string toStart = "cd " + Word(start) + "\n";
  std::string out = RunShell("zev scan >/dev/null\n" + toStart +          //
                             "zev cd TOOLS; " + Report() + "\n" +         //
                             "zev cd touch; " + Report() + "\n" +         //
                             "zev cd ok; " + Report() + "\n" + toStart +  //
                             "zev cd NOSUCHDIR; " + Report() + "\n" +     //
                             "zev '/?' >/dev/null; " + Report() + "\n");
  EXPECT_EQ(out, "rc=0\n" + Host("c/TOOLS") + "\n" +  //
                     "rc=0\n" + Host(odd) + "\n" +    //
                     "rc=0\n" + Host(leadingDash) + "\n" +
                     // No match and no terminal: the pick list cannot be shown,
                     // and a line on standard error says why.
                     "TERM is not set: the pick list needs the terminal's type\n" +
                     MessageOutput("Failed to init picklist, status 8100") + "rc=16\n" + start +
                     "\n" +
                     // Help ends with 255, which the function never makes itself.
                     "rc=255\n" + start + "\n");
  ExpectNothingRan();
  EXPECT_TRUE(fs::is_directory(tree_.Root() / "home/.local/share/zev"));
  EXPECT_TRUE(fs::is_empty(tree_.Root() / "tmp")) << "every hand-off file is removed";
}

// The same functions in an interactive shell on a terminal (tmux): through
// the pick list the shell lands in the chosen directory, or stays after
// Escape, and the status is the program's.
TEST_P(CdShellFunctionTest, ThroughThePickListTheShellLandsInTheChosenDirectory) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // All three are listed for "tools".
  const std::vector<std::string> names = {"-L tools 'q\" ", "tools $(touch x)",
                                          "tools `touch y`; *"};
  for (const std::string& name : names) tree_.MakeDirs("c/" + name);
  const std::string start = Host("c/start");
  const std::string report = Host("report");
  const fs::path launcher = tree_.MakeFile(
      "launch.sh", "cd -- " + Quote(start) + " && exec " + CleanEnv() +
                       " TERM=\"$TERM\" PS1='$ ' " + Name() + " " + GetParam().interactive + "\n");
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(launcher));
  auto showsPrompt = [&] {
    std::istringstream lines(tmux.Capture());
    std::string line;
    while (std::getline(lines, line)) {
      if (Trimmed(line) == "$") return true;
    }
    return false;
  };
  auto shows = [&](const std::string& text) {
    return tmux.Capture().find(text) != std::string::npos;
  };
  auto type = [&](const std::string& line) {
    tmux.Send("-l " + Quote(line));
    tmux.Send("Enter");
  };
  ASSERT_TRUE(Poll(showsPrompt)) << tmux.Capture();
  type(SourceLine() + " && zev scan >/dev/null");

  // Runs "zev cd tools" from the start, picks `name` in the list (Escape
  // when empty) and returns what the shell then reports.
  auto cdThroughList = [&](const std::string& name) -> std::string {
    type("cd " + Word(start) + "; zev cd tools");
    if (!Poll([&] { return shows(" Pick a directory "); })) return "no list:\n" + tmux.Capture();
    std::string keys = "Escape";
    if (!name.empty()) {
      std::vector<std::string> rows;
      auto row = rows.end();
      if (!Poll([&] {
            rows = PickListRows(tmux.Capture());
            row = std::find(rows.begin(), rows.end(), Trimmed("C:\\" + name));
            return row != rows.end();
          })) {
        return "not listed:\n" + tmux.Capture();
      }
      keys.clear();
      for (auto i = rows.begin(); i != row; ++i) keys += "Down ";
      keys += "Enter";
    }
    tmux.Send(keys);
    // Once the list is gone, what is typed is the shell's.
    if (!Poll([&] { return !shows(" Pick a directory "); })) return "stays:\n" + tmux.Capture();
    fs::remove(report);
    type(Report(report + ".tmp") + "; mv " + Word(report + ".tmp") + " " + Word(report));
    if (!Poll([&] { return fs::exists(report); })) return "no report:\n" + tmux.Capture();
    return ReadWholeFile(report);
  };
  EXPECT_EQ(cdThroughList(""), "rc=16\n" + start + "\n");
  for (const std::string& name : names) {
    EXPECT_EQ(cdThroughList(name), "rc=0\n" + Host("c/" + name) + "\n");
  }
  type("exit");
  EXPECT_TRUE(Poll([&] { return !tmux.Running(); })) << tmux.Capture();
  ExpectNothingRan();
}

}  // namespace
}  // namespace zev::e2e
