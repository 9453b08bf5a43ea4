// One run of the program: the object that owns what the program treats as
// process-wide state (the console, the DOS services over the host, the
// settings, the drives, the store and the database, the pick list's screen
// and the command line) for exactly one command. Nothing outlives it; tests
// build one over an in-memory host and run the whole program inside the test.
#ifndef ZEV_SHELL_RUN_H_
#define ZEV_SHELL_RUN_H_

#include <memory>
#include <vector>

#include "core/settings.h"
#include "core/termination.h"
#include "core/text.h"
#include "database/database.h"
#include "isam/store.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/handoff.h"
#include "platform/host.h"
#include "shell/command_line.h"
#include "ui/pick_list_view.h"

namespace zev {

// What a test may put in place of the real parts.
struct RunOptions {
  // The pick list's screen; null: the controlling terminal.
  ui::PickListView* view = nullptr;
  // The files the store works on (DOS paths); null: the run's DOS services.
  // Tests wrap them to inject faults.
  platform::FileSystem* storeFiles = nullptr;
};

struct Run {
  // Binds the console first (every line goes through it), then the DOS
  // services, which read ZEVDRIVES and ZEVLFN, and the drives, which give
  // the DOS services their system-directory test before any search. `args`
  // are the process arguments after the program name.
  Run(platform::Host& host, const std::vector<Text>& args, const RunOptions& options = {});

  platform::Host& host;
  platform::Console console;
  // Opened before the DOS services place themselves on the host's current
  // directory: a relative ZEVCWD is taken from the directory the run
  // started in.
  platform::HandOff handOff;
  platform::DosServices dos;
  Settings settings;
  platform::Drives drives;
  isam::Store store;
  Database database;
  std::unique_ptr<ui::PickListView> ownedView;
  ui::PickListView& pickListView;
  CommandLine commandLine;
  // Set when StartUp has given every setting its value: what follows it
  // asserts it, and a second main sequence finds it set.
  bool startedUp = false;
};

// The main sequence: StartUp, ParseCommandLine, Dispatch and the empty
// message. Every way out arrives as RunEnded.
// REQUIRES: called once per Run.
[[noreturn]] void RunMainSequence(Run& run);

// What the top does with the RunEnded that ended the run (EndRun): close the
// database if it is open (a failed close replaces the message with its own
// line), stop the store if it is started, print an empty line and the
// message when there is one, and give the exit code (0, 16 or 255).
int FinishRun(Run& run, const RunEnded& ended);

// Runs one command over `host` with the process arguments `args` (without
// the program name) and returns the exit code.
int RunZev(platform::Host& host, const std::vector<Text>& args, const RunOptions& options = {});

}  // namespace zev

#endif  // ZEV_SHELL_RUN_H_
