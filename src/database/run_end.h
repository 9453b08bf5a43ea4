// The end of a run, once the RunEnded it ended with has been caught: the
// database closed, the store stopped, the message printed and the exit code
// given. The top of the program ends every run through it, and so do the
// tests that run a command the way the top would.
#ifndef ZEV_DATABASE_RUN_END_H_
#define ZEV_DATABASE_RUN_END_H_

#include "core/termination.h"
#include "core/text.h"
#include "database/database.h"
#include "platform/dos/console.h"

namespace zev {

// What a run ended with.
struct RunEnding {
  int exitCode = kExitSuccess;  // 0, 16 or 255
  Text message;                 // the message printed; empty: none
};

// Closes the database if it is open (a failed close replaces the message
// with its own line), stops the store if it is started, prints an empty line
// and the message when there is one, and gives the exit code. After output
// already printed (the help text) it only gives the exit code.
RunEnding EndRun(Database& database, platform::Console& console, const RunEnded& ended);

}  // namespace zev

#endif  // ZEV_DATABASE_RUN_END_H_
