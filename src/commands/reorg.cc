// REORG: the two reorganisation operations with the arguments the program
// always passes, and the one line it prints of its own.
#include "commands/reorg.h"

#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "isam/reorg.h"
#include "platform/console.h"

namespace zev {

Text BuildReorgKey(std::span<const uint8_t> record, int keyNumber, isam::StoreStatus& status) {
  if (record.size() != kDirRecordSize || (keyNumber != LongPathKey && keyNumber != ShortPathKey)) {
    status.Ok = false;
    return Text();
  }
  DirRecord r =
      DecodeDirRecord(std::span<const uint8_t, kDirRecordSize>(record.data(), kDirRecordSize));
  // The same key AddDirectory gives: a Linux name may end in a blank.
  return TrimBlanks(keyNumber == LongPathKey ? r.LongPath : r.ShortPath);
}

void ReorgCommand(ReorgRun& run) {
  constexpr int32_t kLength = static_cast<int32_t>(kDirRecordSize);
  Database& database = run.database;
  // The files are rewritten in place and renamed throughout: no other run
  // reads or changes them meanwhile.
  database.LockForWriting();
  database.BeginChange();
  database.StartStore();
  isam::Store& store = database.store();
  const Text& base = run.settings.DatabaseBaseName;

  isam::RestructureDataFile(store, base, kLength, kLength, 0, 0, isam::DefaultRestructurer,
                            isam::UnchangedRecord, 0);
  if (!store.Status().Ok) TerminateWithMessage(StoreErrorLine(store.Status().ErrorNumber));

  bool errorsWritten = false;
  isam::ReindexFileblock(store, base, 2, DirRecordKeys, 0, BuildReorgKey, 1, &errorsWritten,
                         isam::UnchangedRecord, 0);
  if (errorsWritten) run.console.WriteLine(kReorgErrorsLine);
  if (!store.Status().Ok) TerminateWithMessage(StoreErrorLine(store.Status().ErrorNumber));

  database.StopStore();
  database.EndChange();
  TerminateWithMessage("");
}

}  // namespace zev
