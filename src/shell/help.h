// The banner and the help text. The lines are fixed texts; ShowHelp is one of
// the two ways a run ends (exit code 255), the other being
// TerminateWithMessage.
#ifndef ZEV_SHELL_HELP_H_
#define ZEV_SHELL_HELP_H_

#include <vector>

#include "core/text.h"
#include "platform/console.h"

namespace zev {

// The banner: an empty line, then three lines of 79 characters.
std::vector<Text> BannerLines();
// The help text that follows the banner.
std::vector<Text> HelpLines();

// Prints the banner. SCAN prints it too.
void ShowBanner(platform::Console& console);
// Prints banner and help text and ends the run with exit code 255. Nothing
// is closed: the database is never open when the command line is read.
[[noreturn]] void ShowHelp(platform::Console& console);

}  // namespace zev

#endif  // ZEV_SHELL_HELP_H_
