// REORG: the database's two reorganisation steps one after the other, and the
// one line it prints of its own.
#include "commands/reorg.h"

#include "core/termination.h"
#include "database/database.h"
#include "platform/dos/console.h"

namespace zev {

void ReorgCommand(ReorgRun& run) {
  Database& database = run.database;
  // The files are rewritten in place and renamed throughout: no other run
  // reads or changes them meanwhile.
  DatabaseLock writer = database.LockForWriting();
  DatabaseLock change = database.BeginChange();
  database.StartStore();
  if (!database.RestructureDatabase()) TerminateWithMessage(database.StoreFailureLine());
  IndexRebuild rebuilt = database.RebuildIndex();
  if (rebuilt.duplicatesReported) run.console.WriteLine(kReorgErrorsLine);
  if (!rebuilt.ok) TerminateWithMessage(database.StoreFailureLine());
  // The search file came with the index (rebuilt.searchFileWritten); without
  // it CD walks the keys and writes it.
  database.StopStore();
  TerminateWithMessage("");
}

}  // namespace zev
