// The test wiring of a run, in one place: the parts the program's Run owns
// below the shell (console, DOS services, settings, drives, store, database),
// built over an in-memory host in the order the program builds them, and a
// run ended the way the top of the program ends it (EndRun). The database,
// command and shell tests build on it; each sets up its own drives, records
// and settings first. Header-only: every layer's tests are a binary of their
// own.
#ifndef ZEV_DATABASE_RUN_TESTUTIL_H_
#define ZEV_DATABASE_RUN_TESTUTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/settings.h"
#include "core/termination.h"
#include "core/text.h"
#include "database/database.h"
#include "database/run_end.h"
#include "isam/store.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev {

// How a run ended, as the top of the program leaves it.
struct RunOutcome {
  bool ended = false;  // the command ended the run (else it returned)
  int exitCode = -1;   // EndRun's exit code; -1 when the command returned
  Text message;        // the message printed at the end (a failed close's line)
  Text out;            // what the run printed before the end
};

// `Base` is the gtest fixture to extend (::testing::Test, TestWithParam<T>).
template <typename Base = ::testing::Test>
class RunFixture : public Base {
 protected:
  // Builds the parts anew over `host` as it stands (its environment is read
  // now) and the fixture's `settings`, which outlive the parts. The store's
  // files go through `faults`, which injects nothing until told to.
  void BuildRun() {
    database.reset();
    store.reset();
    faults.reset();
    drives.reset();
    dos.reset();
    console = std::make_unique<platform::Console>(host);
    dos = std::make_unique<platform::DosServices>(host);
    drives = std::make_unique<platform::Drives>(*dos, settings);
    faults = std::make_unique<platform::FaultInjectingFileSystem>(*dos);
    store = std::make_unique<isam::Store>(*faults);
    database = std::make_unique<Database>(settings, *dos, *console, *store);
  }

  // Ends the run as the top does after `ended`: the database closed, the
  // store stopped, the message printed.
  RunOutcome EndRunWith(const RunEnded& ended = {}) {
    RunOutcome outcome;
    outcome.ended = true;
    outcome.out = host.Stdout();
    RunEnding ending = EndRun(*database, *console, ended);
    outcome.exitCode = ending.exitCode;
    outcome.message = ending.message;
    return outcome;
  }

  // Runs `command` (a command of the run, or part of one) and ends the run as
  // the top does. A command that returns instead of ending the run is ended
  // too, with exitCode -1 so that it cannot pass for a success.
  RunOutcome RunToEnd(const std::function<void()>& command) {
    try {
      command();
    } catch (const RunEnded& ended) {
      return EndRunWith(ended);
    }
    RunOutcome outcome = EndRunWith();
    outcome.ended = false;
    outcome.exitCode = -1;
    return outcome;
  }

  // The search file at `path` as a walk of the keys writes it now, through
  // parts built anew (over the host's environment as it stands); empty when
  // it could not be written.
  Text SearchFileOfAKeyWalk(const Text& path) {
    BuildRun();
    database->StartStore();
    bool written = database->WriteSearchFile();
    database->StopStore();
    return written ? host.Contents(path) : Text();
  }

  platform::MemoryHost host;
  Settings settings;
  std::unique_ptr<platform::Console> console;
  std::unique_ptr<platform::DosServices> dos;
  std::unique_ptr<platform::Drives> drives;
  std::unique_ptr<platform::FaultInjectingFileSystem> faults;
  std::unique_ptr<isam::Store> store;
  std::unique_ptr<Database> database;
};

}  // namespace zev

#endif  // ZEV_DATABASE_RUN_TESTUTIL_H_
