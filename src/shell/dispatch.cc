/*
 * Selects one command by run.settings.CommandCode and starts it. Each database command gets a
 * small context built from the parts of Run it works with, while ShowParsedArguments takes the
 * whole Run. Where standard output is kept for paths, messages are redirected before the command
 * starts.
 */
#include "shell/dispatch.h"

#include "commands/cd.h"
#include "commands/forget.h"
#include "commands/list.h"
#include "commands/md_rd.h"
#include "commands/reorg.h"
#include "commands/scan.h"
#include "commands/visited.h"
#include "shell/parse.h"

namespace zev {

void Dispatch(Run& run) {
  switch (run.settings.CommandCode) {
    case kCdCommand: {
      // Without a hand-off file, standard output carries only the directory
      // CD changes to.
      if (!run.handOff.Named()) run.console.SendMessagesToStandardError();
      CdRun cd{run.settings, run.dos, run.console, run.database, run.pickListView, run.handOff};
      CdCommand(cd);
    }
    // MD, RD and SCAN share the TreeRun shape, which carries the drives as well as the database.
    case kMdCommand: {
      TreeRun md{run.settings, run.dos, run.console, run.drives, run.database};
      MakeDirectoryCommand(md);
    }
    case kRdCommand: {
      TreeRun rd{run.settings, run.dos, run.console, run.drives, run.database};
      RemoveDirectoryCommand(rd);
    }
    case kScanCommand: {
      TreeRun scan{run.settings, run.dos, run.console, run.drives, run.database};
      ScanCommand(scan);
    }
    case kReorgCommand: {
      ReorgRun reorg{run.settings, run.console, run.database};
      ReorgCommand(reorg);
    }
    case kVisitedCommand: {
      // The context holds no console, and the result is dropped, so Dispatch itself reports
      // nothing about whether the directory was recorded.
      VisitedRun visited{run.settings, run.dos, run.drives, run.database};
      (void)RecordVisitedDirectory(visited);
      break;
    }
    case kListCommand: {
      // Standard output carries only the paths.
      run.console.SendMessagesToStandardError();
      // Built after the redirection, so messages the command sends through the console already go
      // to standard error.
      ListRun list{run.settings, run.dos, run.database};
      ListCommand(list);
    }
    case kForgetCommand: {
      ForgetRun forget{run.settings, run.dos, run.console, run.database};
      ForgetCommand(forget);
    }
    case kTestCommand:
      ShowParsedArguments(run);
      break;
    default:
      // Only switches were given: nothing to run.
      break;
  }
}

}  // namespace zev
