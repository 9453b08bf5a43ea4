#include "database/run_end.h"

namespace zev {

RunEnding EndRun(Database& database, platform::Console& console, const RunEnded& ended) {
  if (ended.printed) return {ended.exitCode, ""};
  // The message was copied into `ended` before anything was closed.
  RunEnding ending{kExitSuccess, ended.message};
  // The database counts as closed once the close begins, so a close that
  // fails is not attempted again; its own error line is printed instead.
  try {
    database.CloseDatabase();
  } catch (const RunEnded& closeFailed) {
    ending.message = closeFailed.message;
  }
  try {
    database.StopStore();
  } catch (const RunEnded&) {
    // Stopping has no outcome of its own to report.
  }
  if (ending.message.empty()) return ending;
  // A standard output that fails now cannot end the run again: the closing
  // lines go to standard error instead, and the exit code is 16 anyway.
  console.EndingRun();
  console.WriteLine("");
  console.WriteLine(ending.message);
  ending.exitCode = kExitMessage;
  return ending;
}

}  // namespace zev
