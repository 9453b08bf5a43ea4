#include "shell/run.h"

#include <cassert>
#include <new>

#include "database/run_end.h"
#include "shell/dispatch.h"
#include "shell/parse.h"
#include "shell/startup.h"
#include "ui/system_view.h"

namespace zev {

namespace {

std::unique_ptr<ui::PickListView> TerminalViewUnless(ui::PickListView* view, platform::Host& host,
                                                     const platform::Console& console) {
  if (view != nullptr) return nullptr;
  return ui::NewSystemPickListView(host, console);
}

}  // namespace

Run::Run(platform::Host& hostIn, const std::vector<Text>& args, const RunOptions& options)
    : host(hostIn),
      console(hostIn),
      handOff(hostIn),
      dos(hostIn),
      drives(dos, settings),
      store(options.storeFiles != nullptr ? *options.storeFiles : dos),
      database(settings, dos, console, store),
      ownedView(TerminalViewUnless(options.view, hostIn, console)),
      pickListView(options.view != nullptr ? *options.view : *ownedView),
      commandLine(BuildCommandTail(args), [this] {
        Text path;
        (void)dos.ProgramPath(&path);  // a failure is reported where the path is needed
        return path;
      }) {}

void RunMainSequence(Run& run) {
  assert(!run.startedUp);
  StartUp(run);
  ParseCommandLine(run);
  Dispatch(run);
  TerminateWithMessage("");
}

int FinishRun(Run& run, const RunEnded& ended) {
  return EndRun(run.database, run.console, ended).exitCode;
}

int RunZev(platform::Host& host, const std::vector<Text>& args, const RunOptions& options) {
  // From the very start: the hook's report is never cut by a closing
  // terminal, and says nothing whatever happens.
  bool visited = !args.empty() && args[0] == kVisitedFlag;
  if (visited) host.BlockTerminationSignals();
  Run run(host, args, options);
  if (visited) run.console.Silence();
  try {
    RunMainSequence(run);
  } catch (const RunEnded& ended) {
    return FinishRun(run, ended);
  } catch (const std::bad_alloc&) {
    // What the failed allocation left unwound is closed as after any other
    // ending: a SCAN's new files stay under their own names (the next writer
    // removes them), and a Fileblock the failure met is closed with its
    // UpdateMark left set.
    RunEnded ended;
    ended.message = kNotEnoughMemoryLine;
    ended.exitCode = kExitMessage;
    return FinishRun(run, ended);
  }
}

}  // namespace zev
