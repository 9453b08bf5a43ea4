/*
 * Builds the help and version texts as lists of lines, prints them and ends the run. The help
 * variants all pass through ShowHelpLines, which puts the banner first, the shared help next and
 * the platform's own lines last. Each Show function prints before it calls EndRunPrinted, so the
 * text is handed to the console before the run ends. The exit code is kExitHelp for the plain help
 * and kExitSuccess for the others.
 */
#include "shell/help.h"

#include <utility>
#include <vector>

#include "commands/banner.h"
#include "core/termination.h"
#include "core/version.h"

namespace zev {

// The text shared by every help variant. Its last line is a rule of kBannerWidth dashes, which
// closes the plain help and, in the longer variants, divides it from the platform's lines. The
// parameters line up after the 21 characters of "Where  : [options] = ", so a new row needs 21
// blanks in front.
std::vector<Text> HelpLines() {
  return {
      "Help for ZEV",
      "------------",
      "Format : ZEV [option] {parameters}",
      "",
      "Where  : [options] = CD or CHDIR {(partial) directory name}",
      "                     MD or MKDIR [directory name]          ",
      "                     RD or RMDIR [directory name]          ",
      "",
      "                     REORG                                 ",
      "",
      "                     SCAN {/CDROM} {/FLOPPY} [driveletters]",
      "",
      "Where  :             CDROM  forces to include CDROM drives ",
      "                     FLOPPY forces to include floppy drives",
      Text(kBannerWidth, '-'),
  };
}

// Lines added below the shared help. Descriptions start after 18 characters: two blanks, the name,
// then padding. ZEVSCANTHREADS, with 14 letters, leaves just two blanks, so a longer name would
// need the whole table moved. Continuation lines carry 18 blanks for the same reason.
std::vector<Text> LinuxHelpLines() {
  return {
      "On Linux: zev --help or -h shows this text, zev --version the version;",
      "unlike /? they need no quotes in zsh and fish.",
      "  ZEVDRIVES       drive letters mapped to host directories (unset: C=/)",
      "  ZEVLFN          0: 8.3 names only, as plain DOS",
      "  ZEVSKIP         directories SCAN leaves out: patterns separated by ;",
      "                  (.git;node_modules;/var/tmp/*); set and empty: none;",
      "                  unset: .git;.hg;.svn;.bzr;/tmp;/var/tmp;/var/spool;",
      "                  /var/lib/os-prober;/var/lib/ceph;/home/.ecryptfs;",
      "                  /var/lib/schroot",
      "  ZEVDIR          the directory of ZEV.DAT and ZEV.IX; unset:",
      "                  $XDG_DATA_HOME/zev or ~/.local/share/zev",
      "  ZEVCWD          where CD writes the new directory, for the shell function",
      "  ZEVSCANTHREADS  threads that list directories for SCAN (0: none)",
      "  ZEVORDER        use: candidates in the order you use them (CD counts",
      "                  each change in $XDG_STATE_HOME/zev or ~/.local/state/zev;",
      "                  ZEV_HOOK=1: the shell hook counts instead)",
      "  ZEV_PROGRAM     the program the shell function runs",
      "zev --list [TEXT] prints the paths of CD's candidates, one a line (every",
      "directory without TEXT): cd \"$(zev --list src | fzf)\". zev --forget PATH",
      "removes a directory from the database, never from the disk.",
      "The shell function (. share/zev/zev.sh in bash, zsh and dash; source",
      "share/zev/zev.fish in fish) makes zev cd change the shell's own directory.",
      "In bash, zsh and fish it also reports each directory the shell enters to",
      "zev --visited, which records it where SCAN would; ZEV_LEARN=0 turns that off.",
      "systemctl --user enable --now zev-scan.timer rescans daily.",
      "More in man zev.",
  };
}

// Uses the same 18-character column as the Linux table. A backslash is doubled in the source and
// printed once, so a line that holds one is shorter on the screen than it looks here.
std::vector<Text> WindowsHelpLines() {
  return {
      "On Windows: zev --help or -h shows this text, zev --version the version.",
      "  ZEVDIR          the folder of ZEV.DAT and ZEV.IX; unset: %LOCALAPPDATA%\\zev",
      "                  (without LOCALAPPDATA the program's own folder)",
      "  ZEVLFN          0: 8.3 names only, as plain DOS",
      "  ZEVSKIP         folders SCAN leaves out: patterns separated by ;, in any",
      "                  case (.git;node_modules;C:\\Windows\\*); set and empty: none;",
      "                  unset: .git;.hg;.svn;.bzr",
      "  ZEVCWD          where CD writes the new folder, for zev.cmd and zev.ps1",
      "  ZEVSCANTHREADS  threads that list folders for SCAN (0: none)",
      "  ZEVORDER        use: candidates in the order you use them (CD counts",
      "                  each change in %LOCALAPPDATA%\\zev)",
      "zev --list [TEXT] prints the paths of CD's candidates, one a line (every",
      "folder without TEXT). zev --forget PATH removes a folder from the database,",
      "never from the disk.",
      "zev.cmd (on PATH, beside bin\\zev.exe) makes zev cd change cmd.exe's own",
      "folder; in PowerShell, dot-source zev.ps1 from $PROFILE. More in README.md.",
  };
}

// The Text on the left makes + join texts; two bare character arrays could not be added.
Text VersionLine() { return Text("zev ") + kVersionText; }

// The banner, the help and `more` in one write.
void ShowHelpLines(platform::Console& console, std::vector<Text> more) {
  // The banner's list is the one that grows, so the order of the two loops is the order on the
  // screen.
  std::vector<Text> lines = BannerLines();
  // The list HelpLines returns is a temporary that lives until the loop ends, so its lines can be
  // moved out instead of copied.
  for (Text& line : HelpLines()) lines.push_back(std::move(line));
  // `more` is taken by value, so emptying its lines here leaves no caller's list changed.
  for (Text& line : more) lines.push_back(std::move(line));
  console.WriteLines(lines);
}

void ShowHelp(platform::Console& console) {
  // An empty `more` leaves just the banner and the shared help.
  ShowHelpLines(console, {});
  EndRunPrinted(kExitHelp);
}

// Differs from ShowHelp in two ways: the extra lines, and an exit code of success, so a calling
// script does not see kExitHelp.
void ShowLinuxHelp(platform::Console& console) {
  ShowHelpLines(console, LinuxHelpLines());
  EndRunPrinted(kExitSuccess);
}

void ShowWindowsHelp(platform::Console& console) {
  ShowHelpLines(console, WindowsHelpLines());
  EndRunPrinted(kExitSuccess);
}

void ShowVersion(platform::Console& console) {
  // Printed without the banner, so the output is the one version line.
  console.WriteLine(VersionLine());
  EndRunPrinted(kExitSuccess);
}

}  // namespace zev
