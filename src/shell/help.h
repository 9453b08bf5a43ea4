// The help text. ShowHelp is one of the two ways a run ends (exit code 255),
// the other being TerminateWithMessage. The banner it begins with is the
// commands' (SCAN prints it too).
#ifndef ZEV_SHELL_HELP_H_
#define ZEV_SHELL_HELP_H_

#include <vector>

#include "commands/banner.h"
#include "core/text.h"
#include "platform/console.h"

namespace zev {

// The help text that follows the banner.
std::vector<Text> HelpLines();

// Prints banner and help text and ends the run with exit code 255. Nothing
// is closed: the database is never open when the command line is read.
[[noreturn]] void ShowHelp(platform::Console& console);

}  // namespace zev

#endif  // ZEV_SHELL_HELP_H_
