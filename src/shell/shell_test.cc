// The shell run inside the test over an in-memory host: start-up, the parse
// rules, help and the endings, observed through the settings, the output and
// the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/run_testutil.h"
#include "platform/dos/skip_list.h"
#include "shell/help.h"
#include "shell/parse.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "ui/pick_list_colours.h"
#include "ui/pick_list_memory_view.h"

namespace zev {
namespace {

// Written out in full instead of being built from HelpLines, so that a changed word or a lost
// trailing blank there fails here. The first empty line and the three lines after it are the
// banner; the help text follows.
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

// The leading line break is the empty line that the ending prints before a message.
const char kInvalid[] = "\nInvalid parameter, use ZEV /? to get options !\n";

// The whole program over the fixture's host, through the program's own Run;
// the fixture's parts serve where a test needs a second view of the host.
class ShellTest : public RunFixture<> {
 protected:
  ShellTest() {
    // The program sits in /tools, so without ZEVDIR the database base name is C:\tools\ZEV. The
    // other directories and the file serve as targets for ZEVDIR, path arguments and the current
    // directory.
    host.AddDirectory("/tools");
    host.AddDirectory("/data/sub");
    host.AddDirectory("/a/b");
    host.AddFile("/data/file.txt", "x");
    host.SetExecutablePath("/tools/zev");
  }

  // Runs the whole program; the output is what it wrote to standard output.
  int RunWith(const std::vector<Text>& args) {
    // Must come before the run is built, because the DOS services read ZEVDRIVES and ZEVLFN in the
    // constructor of Run. A test therefore changes env and simply runs again.
    host.SetEnvironment(env);
    host.ClearOutput();
    return RunZev(host, args, {.view = &view});
  }

  // StartUp and ParseCommandLine only; the settings stay readable. Returns
  // the exit code when the run ended on the way, -1 when it did not.
  int Parse(const std::vector<Text>& args) {
    host.SetEnvironment(env);
    host.ClearOutput();
    // Replaces the run of an earlier call, so a reference taken from S() is valid only until the
    // next Parse.
    run = std::make_unique<zev::Run>(host, args, RunOptions{.view = &view});
    try {
      StartUp(*run);
      ParseCommandLine(*run);
    } catch (const RunEnded& ended) {
      // Ends the run the way RunZev does, so the message and the exit code are those of the whole
      // program.
      return FinishRun(*run, ended);
    }
    // No ending gives -1, so it cannot be mistaken for an exit code.
    return -1;
  }

  const Settings& S() const { return run->settings; }
  const Text& Out() const { return host.Stdout(); }

  ui::MemoryPickListView view;
  std::vector<Text> env;
  // Declared after the view, so it is destroyed first; the run holds a reference to that view.
  std::unique_ptr<zev::Run> run;
};

TEST_F(ShellTest, HelpIsShownByteForByteAndEndsWith255) {
  // The mark is looked for in all arguments before the first one is read as a command. That is why
  // TOOLS with ? shows the help, although TOOLS alone is an invalid parameter.
  const std::vector<std::vector<Text>> cases = {
      {}, {"/?"}, {"cd", "/?"}, {"?"}, {"SCAN", "C", "?"}, {"TOOLS", "?"}, {"reorg", "x", "/?"}};
  for (const auto& args : cases) {
    EXPECT_EQ(RunWith(args), 255) << ::testing::PrintToString(args);
    EXPECT_EQ(Out(), kHelp) << ::testing::PrintToString(args);
  }
}

TEST_F(ShellTest, LinuxFlagsAsTheWholeCommandLineEndWith0) {
  std::string linuxHelp = kHelp;
  for (const Text& line : LinuxHelpLines()) linuxHelp += line + "\n";
  const struct {
    std::vector<Text> args;
    int exitCode;
    std::string out;
  } cases[] = {
      {{"--help"}, 0, linuxHelp},
      {{"-h"}, 0, linuxHelp},
      {{"--version"}, 0, "zev 1.12\n"},
      // Anywhere else they are text like any other.
      {{"--help", "x"}, 16, kInvalid},
      {{"-h", "-h"}, 16, kInvalid},
      {{"--HELP"}, 16, kInvalid},
      {{"-H"}, 16, kInvalid},
      {{"--version", "/?"}, 255, kHelp},
      {{"reorg", "--version"}, 16, kInvalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunWith(c.args), c.exitCode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(Out(), c.out) << ::testing::PrintToString(c.args);
  }
  // The paragraph names what the Linux side adds.
  for (const char* word :
       {"ZEVDRIVES", "ZEVLFN", "ZEVSKIP", "ZEVDIR", "XDG_DATA_HOME", "ZEVCWD", "ZEVSCANTHREADS",
        "ZEV_PROGRAM", "zev.sh", "zev.fish", "man zev", "--version"}) {
    EXPECT_NE(linuxHelp.find(word), std::string::npos) << word;
  }
  for (const Text& line : LinuxHelpLines()) EXPECT_LE(line.size(), 79u) << line;
  // The default skip list, whole.
  for (std::string_view entry : SplitWords(platform::kDefaultSkipList, ";")) {
    EXPECT_NE(linuxHelp.find(Text(entry) + (entry == "/var/lib/schroot" ? "\n" : ";")),
              std::string::npos)
        << entry;
  }
}

TEST_F(ShellTest, HelpNeedsTheMarkAsAWholeArgument) {
  // "/??" and "x?" are not the help mark; they are invalid parameters.
  for (const std::vector<Text>& args : {std::vector<Text>{"/??"}, std::vector<Text>{"x?"}}) {
    EXPECT_EQ(RunWith(args), 16);
    EXPECT_EQ(Out(), kInvalid);
  }
}

TEST_F(ShellTest, ArgumentsThatFitNoRuleAreInvalid) {
  // A keyword counts only in the first place, so cd after /cdrom finds no command to belong to.
  // The single empty argument is still an argument: the count is 1, which rules out the help for
  // an empty command line, and the empty text matches no rule. REORG and T*ST accept switches but
  // no other text.
  const std::vector<std::vector<Text>> cases = {
      {"TOOLS"}, {"REORG", "X"}, {"T*ST", "X"}, {"/cdrom", "cd"}, {""}, {"T*ST", "/CDROM", "y"}};
  for (const auto& args : cases) {
    EXPECT_EQ(RunWith(args), 16) << ::testing::PrintToString(args);
    EXPECT_EQ(Out(), kInvalid) << ::testing::PrintToString(args);
  }
}

TEST_F(ShellTest, SwitchesAloneRunNothing) {
  // No command is chosen, Dispatch runs nothing, and the main sequence ends with the empty
  // message: exit code 0 and no output, not even an empty line.
  for (const std::vector<Text>& args :
       {std::vector<Text>{"/CDROM"}, std::vector<Text>{"/floppy", "/Cdrom"}}) {
    EXPECT_EQ(RunWith(args), 0);
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(ShellTest, TestListingShowsTheFourLabels) {
  EXPECT_EQ(RunWith({"T*ST"}), 0);
  // SN stays empty because the default of all drive letters is filled in for SCAN alone.
  EXPECT_EQ(Out(), "\nCD: \nRD: \nMD: \nSN: \n");
  EXPECT_EQ(RunWith({"t*st", "/FLOPPY"}), 0);
  EXPECT_EQ(Out(), "\nCD: \nRD: \nMD: \nSN: \n");
}

TEST_F(ShellTest, ParseRulesSetCommandArgumentsAndFlags) {
  // The expected values in order are the command code, CdArgument, CdTypedArgument, MdArgument,
  // RdArgument, the SCAN letters and the two drive flags. CD keeps its argument twice, in upper
  // case and as typed, while MD and RD keep only the typed form. SCAN joins its arguments without
  // blanks: cd and " e " become CD and E, then CDE. After the first place a keyword is ordinary
  // text, so CD MD looks for a directory named MD.
  struct Case {
    std::vector<Text> args;
    uint8_t code;
    Text cd, cdTyped, md, rd, scan;
    bool cdrom, floppy;
  } cases[] = {
      {{"cd", "windows"}, 1, "WINDOWS", "windows", "", "", "", false, false},
      {{"CD", "program", "files"}, 1, "PROGRAM FILES", "program files", "", "", "", false, false},
      {{"Cd", "Program Files"}, 1, "PROGRAM FILES", "Program Files", "", "", "", false, false},
      {{"chdir", "  x  "}, 1, "X", "x", "", "", "", false, false},
      {{"CD", "MD"}, 1, "MD", "MD", "", "", "", false, false},
      {{"CD", "tools", "/cdrom"}, 1, "TOOLS", "tools", "", "", "", true, false},
      {{"CD", "a/b"}, 1, "A\\B", "a\\b", "", "", "", false, false},
      {{"MD", "New", "Dir"}, 2, "", "", "New Dir", "", "", false, false},
      {{"mkdir", "x"}, 2, "", "", "x", "", "", false, false},
      {{"RD", "Old Dir "}, 3, "", "", "", "Old Dir", "", false, false},
      {{"rmdir", "SCAN"}, 3, "", "", "", "SCAN", "", false, false},
      {{"SCAN", "c", "d", "/cdrom"}, 10, "", "", "", "", "CD", true, false},
      {{"scan"}, 10, "", "", "", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, false},
      {{"SCAN", "/FLOPPY"}, 10, "", "", "", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, true},
      {{"SCAN", "cd", " e "}, 10, "", "", "", "", "CDE", false, false},
      {{"REORG"}, 11, "", "", "", "", "", false, false},
      {{"reorg", "/cdrom"}, 11, "", "", "", "", "", true, false},
      {{"T*ST"}, 99, "", "", "", "", "", false, false},
      {{"/CDROM", "/FLOPPY"}, 0, "", "", "", "", "", true, true},
  };
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.args);
    // A run that ended early would leave the settings half filled, so the comparisons below need
    // -1 first.
    ASSERT_EQ(Parse(c.args), -1) << name;
    EXPECT_EQ(S().CommandCode, c.code) << name;
    EXPECT_EQ(S().CdArgument, c.cd) << name;
    EXPECT_EQ(S().CdTypedArgument, c.cdTyped) << name;
    EXPECT_EQ(S().MdArgument, c.md) << name;
    EXPECT_EQ(S().RdArgument, c.rd) << name;
    EXPECT_EQ(S().ScanDriveLetters, c.scan) << name;
    EXPECT_EQ(S().IncludeCdromDrives, c.cdrom) << name;
    EXPECT_EQ(S().IncludeFloppyDrives, c.floppy) << name;
  }
}

TEST_F(ShellTest, PathArgumentsInHostSyntaxBecomeDosPaths) {
  // An absolute host path gets the drive that holds the host root, here C.
  ASSERT_EQ(Parse({"MD", "/data/new"}), -1);
  EXPECT_EQ(S().MdArgument, "C:\\data\\new");
  // The slash at the end is dropped in the DOS form.
  ASSERT_EQ(Parse({"rd", "/data/sub/"}), -1);
  EXPECT_EQ(S().RdArgument, "C:\\data\\sub");
  // The dot and dot-dot parts are resolved before the argument is stored: /a/./b/../b is /a/b,
  // which becomes C:\a\b, and CdArgument is its upper-case form.
  ASSERT_EQ(Parse({"cd", "/a/./b/../b"}), -1);
  EXPECT_EQ(S().CdTypedArgument, "C:\\a\\b");
  EXPECT_EQ(S().CdArgument, "C:\\A\\B");
  // Each argument is translated as it is appended.
  ASSERT_EQ(Parse({"md", "x/y", "/data"}), -1);
  EXPECT_EQ(S().MdArgument, "x\\y C:\\data");
}

TEST_F(ShellTest, OptionLettersComeFromZevprmInAnyCase) {
  // The letter U switches automatic updating off, so autoUpdate is true wherever U is absent.
  // Characters without a meaning are passed over, as in xx-s. With 25 dots the C is the 26th
  // character and still counts; with 26 dots it is the 27th and is lost.
  struct Case {
    Text value;
    bool cdrom, floppy, soundAlike, autoUpdate;
  } cases[] = {
      {"", false, false, false, true},
      {"cfsu", true, true, true, false},
      {"xx-s", false, false, true, true},
      {Text(25, '.') + "C", true, false, false, true},
      {Text(26, '.') + "C", false, false, false, true},  // after the 26th: ignored
  };
  for (const auto& c : cases) {
    env = {"ZEVPRM=" + c.value};
    // T*ST brings no switches of its own, so the flags show the effect of the letters alone.
    ASSERT_EQ(Parse({"T*ST"}), -1) << c.value;
    EXPECT_EQ(S().IncludeCdromDrives, c.cdrom) << c.value;
    EXPECT_EQ(S().IncludeFloppyDrives, c.floppy) << c.value;
    EXPECT_EQ(S().SoundAlikeMatching, c.soundAlike) << c.value;
    EXPECT_EQ(S().AutoUpdate, c.autoUpdate) << c.value;
  }
  env = {"ZEVPRM=cfsu"};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_EQ(S().OptionLetters, "CFSU");
}

TEST_F(ShellTest, DatabaseBaseNameIsBesideTheProgramOrInZevdir) {
  // The name ZEV is joined with exactly one backslash, whether or not the directory ends in one;
  // the root gives C:\ZEV. A value in DOS form keeps the case it was typed in, and one in host
  // form is translated first.
  struct Case {
    Text executable;
    Text zevdir;
    Text base;
  } cases[] = {
      {"/tools/zev", "", "C:\\tools\\ZEV"},
      {"/zev", "", "C:\\ZEV"},
      {"/tools/zev", "C:\\DATA\\", "C:\\DATA\\ZEV"},
      {"/tools/zev", "C:\\DATA", "C:\\DATA\\ZEV"},
      {"/tools/zev", "c:\\data\\sub", "c:\\data\\sub\\ZEV"},
      {"/tools/zev", "C:\\", "C:\\ZEV"},
      {"/tools/zev", "/data/sub/", "C:\\data\\sub\\ZEV"},
      {"/tools/zev", "/data", "C:\\data\\ZEV"},
      {"/tools/zev", "/", "C:\\ZEV"},
  };
  for (const auto& c : cases) {
    host.SetExecutablePath(c.executable);
    // An empty entry leaves the variable out of the environment altogether rather than setting it
    // to an empty value.
    env = c.zevdir.empty() ? std::vector<Text>{} : std::vector<Text>{"ZEVDIR=" + c.zevdir};
    ASSERT_EQ(Parse({"T*ST"}), -1) << c.zevdir;
    EXPECT_EQ(S().DatabaseBaseName, c.base) << c.executable << " " << c.zevdir;
  }
}

// Beside the program only when its path can be read: a host that cannot
// tell it ends the run with the line that says so, never a database named
// from the current directory (before, "ZEV" alone). A database named
// otherwise does not need the path.
TEST_F(ShellTest, AProgramPathThatCannotBeReadEndsTheRunWhereItIsNeeded) {
  host.FailExecutablePath(platform::kDosFileNotFound);
  env = {};
  EXPECT_EQ(RunWith({"T*ST"}), 16);
  EXPECT_EQ(Out(), "\n\u25A0 Unable to read the program's own path: No such file or directory\n");
  env = {"ZEVDIR=/data"};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_EQ(S().DatabaseBaseName, "C:\\data\\ZEV");
  env = {"HOME=/data"};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_EQ(S().DatabaseBaseName, "C:\\data\\.local\\share\\zev\\ZEV");
}

// On Windows the user's folder is %LOCALAPPDATA%\zev (SCAN makes it); ZEVDIR
// still comes first, and without an absolute LOCALAPPDATA the database is
// beside the program. XDG_DATA_HOME and HOME are not Windows's.
TEST_F(ShellTest, OnWindowsTheDatabaseIsInLocalAppDataUnlessZevdirNamesAnother) {
  host.SetWindowsConventions(true);
  const struct {
    std::vector<Text> environment;
    const char* base;
    const char* hostDirectory;
  } cases[] = {
      {{"LOCALAPPDATA=C:\\Users\\u\\AppData\\Local"},
       "C:\\Users\\u\\AppData\\Local\\zev\\ZEV",
       "C:/Users/u/AppData/Local/zev"},
      {{"LOCALAPPDATA=C:\\Users\\u\\AppData\\Local", "ZEVDIR=/data"}, "C:\\data\\ZEV", ""},
      {{"LOCALAPPDATA=AppData", "HOME=/data"}, "C:\\tools\\ZEV", ""},
      {{"XDG_DATA_HOME=/data", "HOME=/data"}, "C:\\tools\\ZEV", ""},
  };
  for (const auto& c : cases) {
    env = c.environment;
    ASSERT_EQ(Parse({"T*ST"}), -1) << ::testing::PrintToString(c.environment) << Out();
    EXPECT_EQ(S().DatabaseBaseName, c.base) << ::testing::PrintToString(c.environment);
    EXPECT_EQ(S().DatabaseHostDirectory, c.hostDirectory)
        << ::testing::PrintToString(c.environment);
  }
}

TEST_F(ShellTest, ZevdirNamingNoDirectoryEndsTheRun) {
  const Text kNoDirectory = "\nZEVDIR env.var. value is no directory\n";
  // The values are a missing DOS directory, an existing path that is a file, a missing host path,
  // a drive with nothing behind it, and a value of 256 characters (3 for the root and 253
  // letters).
  for (const Text& value : {Text("C:\\NONE"), Text("/data/file.txt"), Text("/nowhere/x"),
                            Text("Q:\\"), "C:\\" + Text(253, 'd')}) {
    env = {"ZEVDIR=" + value};
    EXPECT_EQ(RunWith({"T*ST"}), 16) << value;
    EXPECT_EQ(Out(), kNoDirectory) << value;
  }
  // The check comes before the help.
  env = {"ZEVDIR=C:\\NONE"};
  // StartUp, which checks ZEVDIR, runs before ParseCommandLine looks for the help mark.
  EXPECT_EQ(RunWith({"/?"}), 16);
  EXPECT_EQ(Out(), kNoDirectory);
}

TEST_F(ShellTest, ZevdirUpTo255CharactersIsUsedWhole) {
  Text dir = "/data";
  while (dir.size() < 253) dir += "/" + Text(40, 'n');
  // Six parts of 41 characters after /data make 251, and the seventh makes 292. Cutting to 253
  // leaves a last part of a single n, so the path does not end in a slash that the translation
  // would drop.
  dir.resize(253);  // "C:" + the host path's 253 characters with backslashes: 255
  host.AddDirectory(dir);
  env = {"ZEVDIR=" + dir};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  // The four characters of \ZEV come on top of the 255, so the base name may be longer than the
  // longest directory.
  ASSERT_EQ(S().DatabaseBaseName.size(), 255u + 4u);
  EXPECT_EQ(S().DatabaseBaseName.substr(255), "\\ZEV");
}

TEST_F(ShellTest, ZevdirHoldingASemicolonIsOneDirectoryTakenWhole) {
  host.AddDirectory("/data/a;semi");
  // These neighbours carry the two halves of a;semi as their names. Code that took the semicolon
  // for a separator could reach them, so their contents must stay as they are.
  host.AddFile("/data/a.DAT", "keep");
  host.AddFile("/data/semi.DAT", "keep");
  host.AddFile("/data/semi.DIA", "keep");
  host.SetExecutablePath("/to;ols/zev");
  host.AddFile("/to;ols/zev", "");
  // The same directory is named in host form, in DOS form with other case and a closing backslash,
  // and with long names off. The empty environment takes the program's own directory, which holds
  // a semicolon too.
  for (const std::vector<Text>& environment :
       {std::vector<Text>{"ZEVDIR=/data/a;semi"}, std::vector<Text>{"ZEVDIR=C:\\DATA\\A;SEMI\\"},
        std::vector<Text>{"ZEVDIR=/data/a;semi", "ZEVLFN=0"}, std::vector<Text>{}}) {
    env = environment;
    ASSERT_EQ(Parse({"T*ST"}), -1) << Out();
    const Text& base = S().DatabaseBaseName;
    EXPECT_EQ(base.find(';'), Text::npos) << base;
    Text dir;
    // Cuts the four characters of \ZEV off and maps the rest back to the host. The DOS form must
    // be free of the semicolon and still lead to the directory that has it.
    ASSERT_EQ(run->dos.HostPathOf(base.substr(0, base.size() - 4), &dir), platform::kDosOk) << base;
    EXPECT_EQ(dir, environment.empty() ? "/to;ols" : "/data/a;semi") << base;
  }
  // The whole program: SCAN makes its files in that directory, and the
  // files beside it keep theirs.
  env = {"ZEVDIR=/data/a;semi"};
  EXPECT_EQ(RunWith({"scan", "C"}), 0) << Out();
  EXPECT_NE(host.Contents("/data/a;semi/ZEV.DAT"), "");
  for (const char* kept : {"/data/a.DAT", "/data/semi.DAT", "/data/semi.DIA"}) {
    EXPECT_EQ(host.Contents(kept), "keep") << kept;
  }
}

TEST_F(ShellTest, ZevdrivesOfTwentySixLettersWithoutTheHostRootIsInvalid) {
  Text all;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    host.AddDirectory(Text("/drv/") + letter);
    // Builds A=/drv/A;B=/drv/B and so on up to Z. Every letter is then taken, and none is left for
    // the host root.
    all += Text(all.empty() ? "" : ";") + letter + "=/drv/" + letter;
  }
  // Before: ZEVDIR, which has no DOS form without the host root, was blamed.
  env = {"ZEVDRIVES=" + all, "ZEVDIR=/data"};
  EXPECT_EQ(RunWith({"T*ST"}), 16);
  EXPECT_EQ(Out(), "\nZEVDRIVES env.var. value is invalid\n");
}

TEST_F(ShellTest, InvalidZevdrivesEndsTheRunBeforeZevdir) {
  // The values are one without an equals sign, one that gives the same letter twice, one with a
  // relative path and one whose drive is not a letter. ZEVDIR is wrong as well, so the message
  // shows which check comes first.
  for (const Text& value : {Text("nonsense"), Text("C=/;C=/data"), Text("C=data"), Text("1=/")}) {
    env = {"ZEVDRIVES=" + value, "ZEVDIR=C:\\NONE"};
    EXPECT_EQ(RunWith({"T*ST"}), 16) << value;
    EXPECT_EQ(Out(), "\nZEVDRIVES env.var. value is invalid\n") << value;
  }
}

TEST_F(ShellTest, CommandLineOver255CharactersIsRefused) {
  // " /CDROM" is 7 characters, " /FLOPPY" 8.
  std::vector<Text> fits(33, "/CDROM");
  // 33 times 7 is 231, and 3 times 8 is 24: together 255, the longest tail accepted.
  fits.insert(fits.end(), 3, "/FLOPPY");  // 255
  EXPECT_EQ(RunWith(fits), 0);
  EXPECT_EQ(Out(), "");
  std::vector<Text> over(32, "/CDROM");
  // 32 times 7 is 224, and 4 times 8 is 32: together 256, one too many.
  over.insert(over.end(), 4, "/FLOPPY");  // 256
  EXPECT_EQ(RunWith(over), 16);
  EXPECT_EQ(Out(), "\nCommand line too long\n");
  // Refused even where the help would be shown.
  over.push_back("/?");
  EXPECT_EQ(RunWith(over), 16);
  EXPECT_EQ(Out(), "\nCommand line too long\n");
}

TEST_F(ShellTest, LongNameModeFollowsWindowsDetection) {
  // Without ZEVLFN the mode is on, the same as with the value 1; the value 0 turns it off.
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_TRUE(S().LongNameMode);
  env = {"ZEVLFN=0"};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_FALSE(S().LongNameMode);
  env = {"ZEVLFN=1"};
  ASSERT_EQ(Parse({"T*ST"}), -1);
  EXPECT_TRUE(S().LongNameMode);
}

TEST_F(ShellTest, PickListColoursTakeTheSevenPairs) {
  ASSERT_EQ(Parse({"T*ST"}), -1);
  const ColourSet kit = ui::KitDefaultColours();
  const ColourSet& got = S().PickListColours;
  // Each entry is a position in the colour set with its expected colour and mono values. The
  // highest position is 20, so the set must hold at least 21 pairs for the unchecked indexing
  // below.
  const struct {
    int pair;
    uint8_t colour, mono;
  } kSet[] = {{0, 0x1F, 0x0F},  {1, 0x1F, 0x0F},  {2, 0x1F, 0x0F}, {3, 0x1E, 0x0F},
              {12, 0x1F, 0x0F}, {13, 0x1F, 0x0F}, {20, 0x70, 0x70}};
  std::vector<bool> changed(got.size(), false);
  for (const auto& p : kSet) {
    EXPECT_EQ(got[p.pair].colour, p.colour) << p.pair;
    EXPECT_EQ(got[p.pair].mono, p.mono) << p.pair;
    changed[p.pair] = true;
  }
  // The pairs not listed must still equal the kit's defaults, so a stray change to another pair is
  // noticed.
  for (size_t i = 0; i < got.size(); ++i) {
    if (changed[i]) continue;
    EXPECT_EQ(got[i].colour, kit[i].colour) << i;
    EXPECT_EQ(got[i].mono, kit[i].mono) << i;
  }
}

TEST_F(ShellTest, CdWithoutArgumentPrintsTheCurrentDirectory) {
  host.AddDirectory("/a/Long Name");
  host.SetCurrentDirectoryPath("/a/Long Name");
  // Long names are on by default, so the name appears with its own case and its blank.
  EXPECT_EQ(RunWith({"cd"}), 0);
  EXPECT_EQ(Out(), "\nC:\\a\\Long Name\n");
  // With long names off the DOS form is shown, in upper case.
  env = {"ZEVLFN=0"};
  host.SetCurrentDirectoryPath("/a/b");
  EXPECT_EQ(RunWith({"CD"}), 0);
  EXPECT_EQ(Out(), "\nC:\\A\\B\n");
  // Replaces the whole environment, so long names are on again. Drive C now begins at /a, which
  // turns /a/b into C:\b. The argument of two blanks is trimmed to nothing and counts as no
  // argument.
  env = {"ZEVDRIVES=C=/a"};
  EXPECT_EQ(RunWith({"CD", "  "}), 0);
  EXPECT_EQ(Out(), "\nC:\\b\n");
}

TEST_F(ShellTest, ShownPathsNeverCarryControlBytes) {
  // The name holds the escape sequence that clears a terminal screen; printed raw, it would act on
  // the user's terminal.
  host.AddDirectory("/a/x\x1b[2Jy");
  host.SetCurrentDirectoryPath("/a/x\x1b[2Jy");
  RunWith({"cd"});
  EXPECT_EQ(Out().find('\x1b'), Text::npos);
}

// Nothing the run writes goes unchecked: a standard output that fails (full,
// or short) or a hand-off file that cannot take the directory ends the run
// with 16 and a line on standard error, whatever the run would have ended
// with, and a closing message whose write fails still reaches the user.
TEST_F(ShellTest, AFailedWriteOfTheOutputOrTheHandOffEndsWith16) {
  const Text full = "No space left on device";
  const Text outLine = "\nUnable to write to standard output: " + full + "\n";
  struct Case {
    const char* what;
    std::vector<Text> args;
    bool handOff;            // ZEVCWD names /t/cwd
    const char* handOffWas;  // its contents before the run
    bool handOffFails;       // its write fails (its file system is full)
    bool stdoutFails;
    size_t stdoutRoom;  // bytes standard output takes before it fails
    int exitCode;
    Text out;
    Text err;
  } cases[] = {
      {"the path, all written", {"cd", ".."}, false, "", false, false, 0, 0, "/data\n", ""},
      {"the path, none written", {"cd", ".."}, false, "", false, true, 0, 16, "", outLine},
      {"the path, a short write", {"cd", ".."}, false, "", false, true, 3, 16, "/da", outLine},
      {"the hand-off, written", {"cd", ".."}, true, "", false, false, 0, 0, "", ""},
      {"the hand-off, its write fails",
       {"cd", ".."},
       true,
       "",
       true,
       false,
       0,
       16,
       "",
       "zev: directory not handed back: ZEVCWD file /t/cwd cannot be written: " + full + "\n"},
      {"the hand-off, refused",
       {"cd", ".."},
       true,
       "/etc",
       false,
       false,
       0,
       16,
       "",
       "zev: directory not handed back: ZEVCWD file /t/cwd is not empty\n"},
      {"a message line", {"cd"}, false, "", false, true, 0, 16, "", outLine},
      {"the help text", {"/?"}, false, "", false, true, 10, 16, Text(kHelp).substr(0, 10), outLine},
      // The closing message itself cannot be written: it goes to standard
      // error, and the run ends with 16 as it would have.
      {"the closing message",
       {"rd", "C:\\nosuch"},
       false,
       "",
       false,
       true,
       0,
       16,
       "",
       "\nDirectory does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.AddFile("/t/cwd", c.handOffWas);
    host.FailHandOffWrites(c.handOffFails);
    host.FailStdout(c.stdoutFails ? full : Text(), c.stdoutRoom);
    host.SetCurrentDirectoryPath("/data/sub");
    env = c.handOff ? std::vector<Text>{"ZEVCWD=/t/cwd"} : std::vector<Text>{};
    EXPECT_EQ(RunWith(c.args), c.exitCode);
    EXPECT_EQ(Out(), c.out);
    EXPECT_EQ(host.Stderr(), c.err);
    if (c.handOff && c.exitCode == 0) {
      EXPECT_EQ(host.Contents("/t/cwd"), "/data");
    }
  }
}

// A run whose database is open when the message arrives, as after a command
// that failed halfway.
class FinishRunTest : public ShellTest {
 protected:
  // Starts a run with the store's files behind `files` and opens the
  // database, created first. Returns false when that failed.
  bool OpenDatabaseThrough(platform::FileSystem* files) {
    host.SetEnvironment(env);
    // The arguments are never parsed here; they only give the run a command line.
    run = std::make_unique<zev::Run>(host, std::vector<Text>{"T*ST"},
                                     RunOptions{.view = &view, .storeFiles = files});
    try {
      // StartUp comes first because it sets the base name the database files are made under. The
      // store must be started before the database is created, and the files must exist before they
      // are opened.
      StartUp(*run);
      run->database.StartStore();
      run->database.CreateDatabase();
      run->database.OpenDatabase();
    } catch (const RunEnded& ended) {
      // Reports the message of the ending, and the false result lets the caller's assertion stop
      // the test.
      ADD_FAILURE() << ended.message;
      return false;
    }
    return run->database.DatabaseOpen();
  }

  RunEnded Ended(const Text& message) {
    RunEnded ended;
    ended.message = message;
    // The same pairing as in a real run: the empty message means success, and any other text ends
    // with 16.
    ended.exitCode = message.empty() ? 0 : 16;
    return ended;
  }
};

TEST_F(FinishRunTest, MessageIsPrintedAfterTheDatabaseIsClosedAndTheStoreStopped) {
  ASSERT_TRUE(OpenDatabaseThrough(nullptr));
  // Drops earlier output, so that what follows is the work of FinishRun alone.
  host.ClearOutput();
  EXPECT_EQ(FinishRun(*run, Ended("No choice was made")), 16);
  EXPECT_EQ(Out(), "\nNo choice was made\n");
  EXPECT_FALSE(run->database.DatabaseOpen());
  EXPECT_FALSE(run->database.StoreStarted());
  EXPECT_FALSE(run->store.Started());
  // Closed, not merely dropped: nothing holds the files any more.
  for (const char* file : {"/tools/ZEV.DAT", "/tools/ZEV.IX"}) {
    std::unique_ptr<platform::File> held;
    EXPECT_EQ(host.OpenFile(file, platform::OpenMode::kReadWrite, true, &held), 0) << file;
  }
}

TEST_F(FinishRunTest, SuccessClosesTooAndPrintsNothing) {
  ASSERT_TRUE(OpenDatabaseThrough(nullptr));
  host.ClearOutput();
  // An empty message prints nothing, but the database and the store are closed all the same.
  EXPECT_EQ(FinishRun(*run, Ended("")), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(run->database.DatabaseOpen());
  EXPECT_FALSE(run->store.Started());
}

TEST_F(FinishRunTest, FailedClosePrintsTheStoresLineInstead) {
  host.SetEnvironment(env);
  BuildRun();  // the store's files of the run go through the fixture's `faults`
  ASSERT_TRUE(OpenDatabaseThrough(faults.get()));
  // The faults are switched on only after the database is open, so creating and opening it succeed
  // and the close is the first step to fail.
  faults->FailCloses(platform::kDosAccessDenied);
  faults->SetDiskFull(true);
  host.ClearOutput();
  EXPECT_EQ(FinishRun(*run, Ended("The first message")), 16);
  // A result of 0 means that the output begins with this text.
  EXPECT_EQ(Out().rfind("\nBtree error ", 0), 0u) << Out();
  EXPECT_EQ(Out().find("The first message"), Text::npos) << Out();
  // Two line ends: the empty line and one message line, so the store's line takes the place of the
  // first message instead of being added to it.
  EXPECT_EQ(std::count(Out().begin(), Out().end(), '\n'), 2) << Out();
  // Even after a failed close neither the database nor the store counts as open.
  EXPECT_FALSE(run->database.DatabaseOpen());
  EXPECT_FALSE(run->database.StoreStarted());
  run.reset();  // before the files it works through
}

// An allocation that fails at any write of SCAN: the run ends with one line
// and exit 16, and the database in place is the one before the run.
TEST_F(FinishRunTest, ScanOutOfMemoryEndsWithOneLineAndKeepsTheOldDatabase) {
  env = {"ZEVDRIVES=C=/c;Y=/db", "ZEVDIR=/db"};
  for (const char* d : {"/c/old/x", "/db"}) host.AddDirectory(d);
  host.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
  host.SetCurrentDirectoryPath("/c");
  host.SetEnvironment(env);
  ASSERT_EQ(RunWith({"scan", "C"}), 0) << Out();
  host.AddDirectory("/c/new");
  BuildRun();  // the store's files of the runs below go through `faults`
  auto scan = [&] {
    return RunZev(host, {"scan", "C"}, {.view = &view, .storeFiles = faults.get()});
  };
  host.ClearOutput();
  ASSERT_EQ(scan(), 0) << Out();
  const uint64_t writes = faults->Writes();
  ASSERT_GT(writes, 3u);
  const Text newData = host.Contents("/db/ZEV.DAT");
  ASSERT_EQ(host.RemoveDirectory("/c/new"), platform::kDosOk);
  ASSERT_EQ(RunWith({"scan", "C"}), 0) << Out();
  const Text oldData = host.Contents("/db/ZEV.DAT");
  const Text oldIndex = host.Contents("/db/ZEV.IX");
  ASSERT_NE(oldData, newData);
  host.AddDirectory("/c/new");
  int installed = 0;
  for (uint64_t n = 1; n <= writes; ++n) {
    host.ClearOutput();
    faults->ThrowOnWrite(n);
    EXPECT_EQ(scan(), 16) << n;
    const Text out = Out();
    ASSERT_GE(out.size(), 19u) << n;
    EXPECT_EQ(out.substr(out.size() - 19), "\nNot enough memory\n") << n << ": " << out;
    EXPECT_EQ(out.find("Done"), Text::npos) << n << ": " << out;
    if (host.Contents("/db/ZEV.DAT") == oldData) {
      EXPECT_EQ(host.Contents("/db/ZEV.IX"), oldIndex) << n;
      continue;
    }
    // Only the clearing of the mark comes after the renames: the marked
    // data file asks for REORG, which mends it.
    ++installed;
    EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.DAT")) << n;
    host.ClearOutput();
    EXPECT_EQ(RunWith({"cd", "x"}), 16) << n;
    EXPECT_NE((Out() + host.Stderr()).find("Btree error 10010"), Text::npos) << n;
    ASSERT_EQ(RunWith({"reorg"}), 0) << Out();
    ASSERT_EQ(host.RemoveDirectory("/c/new"), platform::kDosOk);
    ASSERT_EQ(RunWith({"scan", "C"}), 0) << Out();
    ASSERT_EQ(host.Contents("/db/ZEV.DAT"), oldData);
    host.AddDirectory("/c/new");
  }
  EXPECT_LE(installed, 1);
  // The next SCAN removes the leftovers and puts its own files in place.
  EXPECT_EQ(RunWith({"scan", "C"}), 0) << Out();
  EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.DAT"));
  EXPECT_FALSE(host.FileExists("/db/ZEV~SCAN.IX"));
  EXPECT_EQ(host.Contents("/db/ZEV.DAT"), newData);
  run.reset();
}

// The hook's report: nothing written on either stream whatever happens, the
// termination signals blocked before anything else (and only for it), a
// directory made after the scan found by CD afterwards, and no argument
// taken after it.
TEST_F(ShellTest, VisitedIsSilentBlocksTheTerminationSignalsAndRecordsTheDirectory) {
  host.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
  env = {"ZEVDIR=/data"};
  host.SetCurrentDirectoryPath("/a");
  // No database yet: the 9903 ending, unseen.
  host.AddDirectory("/a/b/made later");
  host.SetCurrentDirectoryPath("/a/b/made later");
  EXPECT_EQ(RunWith({"--visited"}), 16);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(host.Stderr(), "");
  EXPECT_TRUE(host.TerminationSignalsBlocked());

  ASSERT_EQ(RunWith({"scan", "C"}), 0) << Out();
  host.AddDirectory("/a/b/made later/inside");
  host.SetCurrentDirectoryPath("/a/b/made later/inside");
  for (const std::vector<Text>& extra :
       {std::vector<Text>{"--visited", "x"}, std::vector<Text>{"--visited", "/?"}}) {
    EXPECT_EQ(RunWith(extra), 16) << extra[1];
    EXPECT_EQ(Out() + host.Stderr(), "") << extra[1];
  }
  EXPECT_EQ(RunWith({"--visited"}), 0);
  EXPECT_EQ(Out() + host.Stderr(), "");
  host.SetCurrentDirectoryPath("/");
  EXPECT_EQ(RunWith({"cd", "inside"}), 0) << host.Stderr();
  EXPECT_EQ(Out(), "/a/b/made later/inside\n");
}

TEST_F(ShellTest, OnlyVisitedBlocksTheTerminationSignals) {
  env = {"ZEVDIR=/data"};
  ASSERT_EQ(RunWith({"scan", "C"}), 0) << Out();
  EXPECT_EQ(RunWith({"cd", "--visited"}), 16);
  EXPECT_FALSE(host.TerminationSignalsBlocked());
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// --list and --forget name their commands only in the first place; what
// follows is read as CD's argument.
TEST_F(ShellTest, ListAndForgetAreFlagsOnlyInTheFirstPlace) {
  const struct {
    std::vector<Text> args;
    int code;  // the command, or -16 for the invalid-parameter ending
    Text typed;
  } cases[] = {
      {{"--list", "lib", "x"}, kListCommand, "lib x"},
      {{"--list"}, kListCommand, ""},
      {{"--list", "/a/b"}, kListCommand, "C:\\a\\b"},
      {{"--forget", "/a/b"}, kForgetCommand, "C:\\a\\b"},
      {{"--forget", " tools "}, kForgetCommand, "tools"},
      {{"cd", "--list"}, kCdCommand, "--list"},
      {{"--forget"}, -16, ""},
      {{"--LIST"}, -16, ""},
      {{"x", "--list"}, -16, ""},
      {{"md", "--forget"}, kMdCommand, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    int ended = Parse(c.args);
    if (c.code < 0) {
      EXPECT_EQ(ended, 16);
      EXPECT_EQ(Out(), kInvalid);
      continue;
    }
    ASSERT_EQ(ended, -1);
    EXPECT_EQ(S().CommandCode, c.code);
    if (c.code != kMdCommand) {
      EXPECT_EQ(S().CdTypedArgument, c.typed);
      EXPECT_EQ(S().CdArgument, UpperText(c.typed, S().CaseMap));
    }
  }
}

// The Windows build's --help has its own paragraph in place of the Linux
// one; /? and --version are the same on both.
TEST_F(ShellTest, OnWindowsHelpHasTheWindowsParagraph) {
  host.SetWindowsConventions(true);
  std::string windowsHelp = kHelp;
  for (const Text& line : WindowsHelpLines()) {
    EXPECT_LE(line.size(), 79u) << line;
    windowsHelp += line + "\n";
  }
  for (const char* flag : {"--help", "-h"}) {
    EXPECT_EQ(RunWith({flag}), 0) << flag;
    EXPECT_EQ(Out(), windowsHelp) << flag;
  }
  EXPECT_EQ(RunWith({"/?"}), 255);
  EXPECT_EQ(Out(), kHelp);
  EXPECT_EQ(RunWith({"--version"}), 0);
  EXPECT_EQ(Out(), "zev 1.12\n");
  for (const char* word :
       {"%LOCALAPPDATA%\\zev", "ZEVDIR", "ZEVLFN", "ZEVSKIP", "ZEVCWD", "ZEVORDER", "--list",
        "--forget", "zev.cmd", "bin\\zev.exe", "zev.ps1", "$PROFILE", "--version"}) {
    EXPECT_NE(windowsHelp.find(word), std::string::npos) << word;
  }
  EXPECT_NE(windowsHelp.find(platform::kDriveLetterDefaultSkipList), std::string::npos)
      << "the unset ZEVSKIP of Windows";
  // Nothing of Linux's own.
  for (const char* word :
       {"XDG_", "zev.sh", "zev.fish", "man zev", "systemctl", "ZEVDRIVES", "/var/tmp"}) {
    EXPECT_EQ(windowsHelp.find(word), std::string::npos) << word;
  }
}

TEST_F(ShellTest, TheLinuxParagraphNamesTheListForgetAndTheRankedOrder) {
  std::string paragraph;
  for (const Text& line : LinuxHelpLines()) {
    EXPECT_LE(line.size(), 79u) << line;
    paragraph += line + "\n";
  }
  for (const char* word :
       {"--list", "--forget", "ZEVORDER", "use", "ZEV_HOOK", ".local/state/zev", "| fzf"}) {
    EXPECT_NE(paragraph.find(word), std::string::npos) << word;
  }
}

TEST_F(ShellTest, AListWithoutADatabaseSaysSoOnStandardError) {
  env = {"ZEVDIR=/data"};
  EXPECT_EQ(RunWith({"--list", "tools"}), 16);
  EXPECT_EQ(Out(), "");
  EXPECT_NE(host.Stderr().find("Btree error 9903"), Text::npos) << host.Stderr();
}

#ifndef NDEBUG
// ParseCommandLine needs the settings StartUp gives, and a run's main
// sequence is run once: both are asserted.
TEST_F(ShellTest, ParsingBeforeStartUpAndASecondMainSequenceAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  host.SetEnvironment(env);
  run = std::make_unique<zev::Run>(host, std::vector<Text>{"T*ST"}, RunOptions{.view = &view});
  EXPECT_DEATH(ParseCommandLine(*run), "startedUp");
  StartUp(*run);
  EXPECT_DEATH(RunMainSequence(*run), "startedUp");
  EXPECT_EQ(Parse({"T*ST"}), -1);
}
#endif

}  // namespace
}  // namespace zev
