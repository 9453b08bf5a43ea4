// ParseCommandLine: turns the command line into the CommandCode, the
// arguments of CD, MD, RD and SCAN and the option flags, and the T*ST
// listing that shows the result. Help is looked for before anything else.
#ifndef ZEV_SHELL_PARSE_H_
#define ZEV_SHELL_PARSE_H_

#include "shell/run.h"

namespace zev {

// The shell hook's report of a directory entered: the only argument of its
// command line (platform section on everyday use; commands/visited.h).
inline constexpr char kVisitedFlag[] = "--visited";

// Sets the settings from the command line and ZEVPRM's letters. Ends the run
// with the help text ("/?" or "?" anywhere, or no argument), with the
// invalid-parameter message, or (CD without argument) after printing the
// current directory.
// REQUIRES: StartUp has run.
void ParseCommandLine(Run& run);

// The T*ST listing: an empty line and the four parsed texts.
void ShowParsedArguments(Run& run);

}  // namespace zev

#endif  // ZEV_SHELL_PARSE_H_
