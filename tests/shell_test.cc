// The real binary's command shell: help, the invalid-parameter line, the
// switches alone, the T*ST listing, CD without argument on a fixture drive,
// and the endings of start-up (ZEVDIR, ZEVDRIVES, an overlong command line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

// The help and invalid-call tests compare complete output with this text, so the blanks that pad
// the lines and the empty first line count. `sizeof kHelp - 1` is its length without the
// terminating NUL.
const char kHelp[] =
    "\n"
    "ZEV V  1.12     Change Directory Enhancement for Microsoft Windows/95 DOS-boxes\n"
    "(c) ZEV contributors                                                           \n"
    "-------------------------------------------------------------------------------\n"
    "Help for ZEV\n"
    "------------\n"
    "Format : ZEV [option] {parameters}\n"
    "\n"
    "Where  : [options] = CD or CHDIR {(partial) directory name}\n"
    "                     MD or MKDIR [directory name]          \n"
    "                     RD or RMDIR [directory name]          \n"
    "\n"
    "                     REORG                                 \n"
    "\n"
    "                     SCAN {/CDROM} {/FLOPPY} [driveletters]\n"
    "\n"
    "Where  :             CDROM  forces to include CDROM drives \n"
    "                     FLOPPY forces to include floppy drives\n"
    "-------------------------------------------------------------------------------\n";

// Each test gets its own fixture object and so its own tree and database directory. Runs within
// one test share them, so files made by an earlier run are still there for a later one.
class ZevShellTest : public ::testing::Test {
 protected:
  // Every run gets drive C on the fixture tree and ZEVDIR inside it, so no
  // database file lands beside the binary.
  ZevResult Zev(std::vector<std::string> args, std::vector<std::string> extraEnv = {},
                std::filesystem::path cwd = {}) {
    ZevCall call;
    call.args = std::move(args);
    // A test that names ZEVDRIVES or ZEVDIR in `extraEnv` counts on its entry taking the place of
    // the default given here.
    call.env =
        WithEntries({"ZEVDRIVES=C=" + tree.Root().string(), "ZEVDIR=" + db.string()}, extraEnv);
    // The default working directory is the root of drive C, so a relative name such as `made` in
    // MD would land directly under tree.Root().
    call.cwd = cwd.empty() ? tree.Root() : cwd;
    return RunZev(call);
  }

  FixtureTree tree;
  // Must stay declared after `tree`: members are initialised in declaration order and this one
  // calls MakeDirs on it. The directory has to exist before a run, because a ZEVDIR that is no
  // directory ends the program with code 16.
  std::filesystem::path db = tree.MakeDirs("db");
};

// The help mark wins wherever it stands: with no command, after `cd`, or behind a drive letter
// given to SCAN. An empty argument list gives the same text.
TEST_F(ZevShellTest, HelpIsPrintedByteForByteWithExitCode255) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/?"}, {"cd", "/?"}, {"?"}, {"SCAN", "C", "?"}};
  for (const auto& args : cases) {
    const ZevResult r = Zev(args);
    EXPECT_EQ(r.exitCode, 255) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, kHelp) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
  }
}

TEST_F(ZevShellTest, LinuxFlagsPrintHelpOrVersionWithExitCode0) {
  const ZevResult help = Zev({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  // An ASSERT and not an EXPECT, since the substr below throws when the output is shorter than
  // kHelp.
  ASSERT_EQ(help.out.substr(0, sizeof kHelp - 1), kHelp) << "the help text unchanged first";
  const std::string linuxSide = help.out.substr(sizeof kHelp - 1);
  // Only the presence of these words is checked, so the wording of the Linux part can change
  // without touching the test.
  for (const char* word : {"ZEVSKIP", "ZEVDIR", "ZEVCWD", "zev.sh", "man zev"}) {
    EXPECT_NE(linuxSide.find(word), std::string::npos) << word;
  }
  const ZevResult h = Zev({"-h"});
  EXPECT_EQ(h.exitCode, 0);
  EXPECT_EQ(h.out, help.out);
  const ZevResult version = Zev({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "zev 1.12\n");
  EXPECT_EQ(version.err, "");
}

// Here the program is started by its bare name from a shell's command line, so the shell's own
// pattern rules apply before zev sees its arguments.
TEST_F(ZevShellTest, HelpFlagNeedsNoQuotesInZshAndFish) {
  const std::string direct = Zev({"--help"}).out;
  // `-f` and `--no-config` keep the user's start-up files out, so no alias or option set there can
  // change how the line is read.
  const struct {
    const char* shell;
    std::vector<std::string> argv;
  } shells[] = {
      {"zsh", {"zsh", "-f", "-c"}},
      {"fish", {"fish", "--no-config", "-c"}},
  };
  // The binary's directory comes first, so `zev` finds the program under test before an installed
  // one.
  const std::string path = ZevBinary().parent_path().string() + ":/usr/bin:/bin";
  for (const auto& shell : shells) {
    SCOPED_TRACE(shell.shell);
    // The search uses the same PATH as the runs below, so a shell found only in another directory
    // counts as absent. That is a failure and not a skip, and the loop goes on to the next shell.
    if (RunProcess({"sh", "-c", std::string("command -v ") + shell.shell}, {"PATH=" + path},
                   tree.Root())
            .exitCode != 0) {
      ADD_FAILURE() << shell.shell << " is not installed";
      continue;
    }
    // Home, configuration and data directories all point into the tree, which keeps the runs away
    // from the user's own files.
    const std::vector<std::string> env = {"PATH=" + path,
                                          "HOME=" + tree.Root().string(),
                                          "ZEVDRIVES=C=" + tree.Root().string(),
                                          "ZEVDIR=" + db.string(),
                                          "XDG_CONFIG_HOME=" + tree.Root().string(),
                                          "XDG_DATA_HOME=" + tree.Root().string()};
    // The line is passed as one argument after `-c`, so the shell itself splits and expands it.
    // `argv` is a copy, so the second run starts from the same prefix as the first.
    auto run = [&](const std::string& line) {
      std::vector<std::string> argv = shell.argv;
      argv.push_back(line);
      return RunProcess(argv, env, tree.Root());
    };
    const ZevResult help = run("zev --help");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out, direct);
    const ZevResult quoted = run("zev '/?'");
    EXPECT_EQ(quoted.exitCode, 255) << quoted.err;
    EXPECT_EQ(quoted.out, kHelp);
  }
  // Unquoted, zsh takes /? as a pattern: the help mark never reaches zev.
  const ZevResult glob = RunProcess({"zsh", "-f", "-c", "zev /?"}, {"PATH=" + path}, tree.Root());
  // What happens instead depends on the root directory: with no one-character name in it zsh
  // reports that nothing matches and starts nothing, otherwise zev gets that name. Hence only the
  // help text is ruled out, and no exit code is expected.
  EXPECT_NE(glob.out, kHelp);
}

TEST_F(ZevShellTest, ArgumentsThatFitNoRuleGiveTheInvalidParameterLine) {
  // One word that is no command, then two commands that take no parameter but are given one.
  const std::vector<std::vector<std::string>> cases = {{"TOOLS"}, {"REORG", "X"}, {"T*ST", "X"}};
  for (const auto& args : cases) {
    const ZevResult r = Zev(args);
    EXPECT_EQ(r.exitCode, 16) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, MessageOutput("Invalid parameter, use ZEV /? to get options !"))
        << ::testing::PrintToString(args);
  }
}

TEST_F(ZevShellTest, CdromSwitchAlonePrintsNothing) {
  const ZevResult r = Zev({"/CDROM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(ZevShellTest, TestListingPrintsTheFourLabels) {
  const ZevResult r = Zev({"T*ST"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nCD: \nRD: \nMD: \nSN: \n");
}

// Drive C is the tree's root, so a/b below it is shown as C:\a\b. With ZEVLFN=0 the same place is
// shown in upper case.
TEST_F(ZevShellTest, CdWithoutArgumentPrintsTheCurrentDirectory) {
  const std::filesystem::path here = tree.MakeDirs("a/b");
  ZevResult r = Zev({"cd"}, {}, here);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nC:\\a\\b\n");
  r = Zev({"cd"}, {"ZEVLFN=0"}, here);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nC:\\A\\B\n");
}

TEST_F(ZevShellTest, CdWithoutArgumentShowsTheLongNameOnlyInLongNameMode) {
  const std::filesystem::path here = tree.MakeDirs("Program Files/Some Tool");
  ZevResult r = Zev({"CHDIR"}, {}, here);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nC:\\Program Files\\Some Tool\n");
  r = Zev({"CHDIR"}, {"ZEVLFN=0"}, here);
  EXPECT_EQ(r.exitCode, 0);
  // The DOS form: upper-case 8.3 aliases, never the long names.
  ASSERT_EQ(r.out.rfind("\nC:\\", 0), 0u) << r.out;
  // The exact aliases are left open; it is enough that the long name is gone and that no blank is
  // left, as the long form has blanks in both parts.
  EXPECT_EQ(r.out.find("Program Files"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(' '), std::string::npos) << r.out;
}

TEST_F(ZevShellTest, ZevdirNamingNoDirectoryEndsTheRun) {
  tree.MakeFile("plain.txt", "x");
  for (const std::string& value :
       {(tree.Root() / "missing").string(), (tree.Root() / "plain.txt").string(),
        std::string("C:\\MISSING")}) {
    // T*ST exits with 0 when start-up succeeds, so code 16 and the message can only come from the
    // ZEVDIR check. The values cover a missing path, a plain file and a DOS-style path.
    const ZevResult r = Zev({"T*ST"}, {"ZEVDIR=" + value});
    EXPECT_EQ(r.exitCode, 16) << value;
    EXPECT_EQ(r.out, MessageOutput("ZEVDIR env.var. value is no directory")) << value;
  }
}

TEST_F(ZevShellTest, ZevdirNamingADirectoryIsAccepted) {
  for (const std::string& value : {db.string(), db.string() + "/", std::string("C:\\db\\")}) {
    const ZevResult r = Zev({"T*ST"}, {"ZEVDIR=" + value});
    EXPECT_EQ(r.exitCode, 0) << value;
    EXPECT_EQ(r.out, "\nCD: \nRD: \nMD: \nSN: \n") << value;
  }
}

TEST_F(ZevShellTest, InvalidZevdrivesEndsTheRunAndDoesNothing) {
  // In order: no drive assignment at all, one letter assigned twice (`C` and `c` count as the
  // same), and a path that is not absolute.
  for (const std::string& value : {std::string("nonsense"), "C=" + tree.Root().string() + ";c=/",
                                   std::string("C=relative/dir")}) {
    const ZevResult r = Zev({"MD", "made"}, {"ZEVDRIVES=" + value});
    EXPECT_EQ(r.exitCode, 16) << value;
    EXPECT_EQ(r.out, MessageOutput("ZEVDRIVES env.var. value is invalid")) << value;
    // MD would have made this directory in the working directory, so its absence shows that the
    // run ended before the command was carried out.
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "made")) << value;
  }
}

TEST_F(ZevShellTest, CommandLineOver255CharactersIsRefused) {
  // " /CDROM" is 7 characters, " /FLOPPY" 8: 33 and 3 make 255, 32 and 4 make 256.
  std::vector<std::string> fits(33, "/CDROM");
  fits.insert(fits.end(), 3, "/FLOPPY");
  // These switches print nothing by themselves, so an accepted line of 255 characters shows as
  // code 0 with empty output.
  ZevResult r = Zev(fits);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");

  std::vector<std::string> over(32, "/CDROM");
  over.insert(over.end(), 4, "/FLOPPY");
  r = Zev(over);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, MessageOutput("Command line too long"));

  // Nothing is done with a cut command line.
  // " MD " and 252 characters make 256.
  r = Zev({"MD", std::string(252, 'm')});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, MessageOutput("Command line too long"));
  // No database file was written either.
  EXPECT_TRUE(std::filesystem::is_empty(tree.Root() / "db"));
  // A line cut to 255 characters would keep " MD " and 251 of the letters, so this is the name
  // that a cut command would have made.
  EXPECT_FALSE(std::filesystem::exists(tree.Root() / std::string(251, 'm')));
}

}  // namespace
}  // namespace zev::e2e
