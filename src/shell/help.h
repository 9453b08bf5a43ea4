// The help text. ShowHelp is one of the two ways a run ends (exit code 255),
// the other being TerminateWithMessage. The banner it begins with is the
// commands' (SCAN prints it too).
#ifndef ZEV_SHELL_HELP_H_
#define ZEV_SHELL_HELP_H_

#include <vector>

#include "commands/banner.h"
#include "core/text.h"
#include "platform/dos/console.h"

namespace zev {

// The help text that follows the banner.
std::vector<Text> HelpLines();

// What --help adds after the help text: the Linux side of the program.
std::vector<Text> LinuxHelpLines();

// What --help adds on Windows, in place of the Linux paragraph.
std::vector<Text> WindowsHelpLines();

// The one line --version prints.
Text VersionLine();

// Prints banner and help text and ends the run with exit code 255. Nothing
// is closed: the database is never open when the command line is read.
[[noreturn]] void ShowHelp(platform::Console& console);

// --help and -h: banner, help text and LinuxHelpLines, exit code 0.
[[noreturn]] void ShowLinuxHelp(platform::Console& console);

// --help and -h on Windows: banner, help text and WindowsHelpLines, exit
// code 0.
[[noreturn]] void ShowWindowsHelp(platform::Console& console);

// --version: VersionLine, exit code 0.
[[noreturn]] void ShowVersion(platform::Console& console);

}  // namespace zev

#endif  // ZEV_SHELL_HELP_H_
