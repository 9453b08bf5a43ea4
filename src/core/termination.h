// The one way a run ends. TerminateWithMessage throws RunEnded; only the top
// of the program (and test harnesses) catch it. The top closes the database,
// stops the store, prints the message and returns the exit code, so no lower
// layer depends on the shell and destructors run on every way out.
#ifndef ZEV_CORE_TERMINATION_H_
#define ZEV_CORE_TERMINATION_H_

#include "core/text.h"

namespace zev {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitMessage = 16;
inline constexpr int kExitHelp = 255;

// The line a run ends with when an allocation fails anywhere in a command.
inline constexpr char kNotEnoughMemoryLine[] = "Not enough memory";

struct RunEnded {
  Text message;          // empty: success
  int exitCode = 0;      // 0 or 16 for TerminateWithMessage; 255 after the help text
  bool printed = false;  // the help text is printed before the throw
};

// Ends the run: an empty message means success (exit 0), any other message is
// printed after an empty line once the database is closed (exit 16).
[[noreturn]] void TerminateWithMessage(const Text& message);

// Ends the run after output that has already been printed (the help text).
[[noreturn]] void EndRunPrinted(int exitCode);

}  // namespace zev

#endif  // ZEV_CORE_TERMINATION_H_
