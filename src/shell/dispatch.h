// Dispatch: runs the one command that ParseCommandLine chose.
#ifndef ZEV_SHELL_DISPATCH_H_
#define ZEV_SHELL_DISPATCH_H_

#include "shell/run.h"

namespace zev {

// Runs the command `run.settings.CommandCode` names and returns when it
// returns; no command (only switches were given) runs nothing. A command that
// this build does not hold ends the run with a message saying so.
void Dispatch(Run& run);

}  // namespace zev

#endif  // ZEV_SHELL_DISPATCH_H_
