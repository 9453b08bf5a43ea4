#include "shell/run.h"

#include "shell/dispatch.h"
#include "shell/parse.h"
#include "shell/startup.h"
#include "ui/terminal/terminal_view.h"

namespace zev {

namespace {

std::unique_ptr<ui::PickListView> TerminalViewUnless(ui::PickListView* view, platform::Host& host,
                                                     const platform::Console& console) {
  if (view != nullptr) return nullptr;
  return ui::NewTerminalPickListView(host, console);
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
      commandLine(BuildCommandTail(args), [this] { return dos.ProgramPath(); }) {}

void RunMainSequence(Run& run) {
  StartUp(run);
  ParseCommandLine(run);
  Dispatch(run);
  TerminateWithMessage("");
}

int FinishRun(Run& run, const RunEnded& ended) {
  if (ended.printed) return ended.exitCode;
  // The message was copied into `ended` before anything was closed.
  Text message = ended.message;
  // The database counts as closed once the close begins, so a close that
  // fails is not attempted again; its own error line is printed instead.
  try {
    run.database.CloseDatabase();
  } catch (const RunEnded& closeFailed) {
    message = closeFailed.message;
  }
  try {
    run.database.StopStore();
  } catch (const RunEnded&) {
    // Stopping has no outcome of its own to report.
  }
  if (message.empty()) return kExitSuccess;
  run.console.WriteLine("");
  run.console.WriteLine(message);
  return kExitMessage;
}

int RunZev(platform::Host& host, const std::vector<Text>& args, const RunOptions& options) {
  Run run(host, args, options);
  try {
    RunMainSequence(run);
  } catch (const RunEnded& ended) {
    return FinishRun(run, ended);
  }
}

}  // namespace zev
