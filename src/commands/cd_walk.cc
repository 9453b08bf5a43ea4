#include "commands/cd_walk.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/termination.h"
#include "database/database.h"
#include "isam/errors.h"

namespace zev {
namespace {

constexpr char kInternalErrorItem[] = "< DO NOT SELECT, INTERNAL ERROR >";

[[noreturn]] void StoreFailed(Database& database) {
  TerminateWithMessage(StoreErrorLine(database.store().Status().ErrorNumber));
}

// Reads the slot through `slot` (kept by the caller, so that a walk does not
// allocate a buffer per record). The record length of a file is the file's
// own, so a slot of another length is cut or padded with zeros to the
// record's 359 bytes.
bool ReadSlot(Database& database, isam::RecordRef ref, Text* slot, DirRecordBytes* bytes) {
  database.store().ReadRecord(database.DatabaseHandle(), ref, slot);
  if (!database.store().Status().Ok) return false;
  size_t n = std::min(slot->size(), bytes->size());
  std::memcpy(bytes->data(), slot->data(), n);
  std::fill(bytes->begin() + n, bytes->end(), 0);
  return true;
}

// Walks key 1 from its first entry; `visit` gets every live record and
// returns false to end the walk.
void WalkLiveRecords(Database& database,
                     const std::function<bool(isam::RecordRef, const DirRecord&)>& visit) {
  isam::Store& store = database.store();
  isam::RecordRef ref = 0;
  Text key;
  Text slot;
  DirRecordBytes bytes;
  for (;;) {
    store.NextKey(database.DatabaseHandle(), LongPathKey, &ref, &key);
    if (!store.Status().Ok) {
      if (store.Status().ErrorNumber == isam::kErrNoLargerKey) return;
      StoreFailed(database);
    }
    if (!ReadSlot(database, ref, &slot, &bytes)) StoreFailed(database);
    if (IsDeletedRecord(bytes)) continue;
    if (!visit(ref, DecodeDirRecord(bytes))) return;
  }
}

}  // namespace

bool ReadDirRecord(Database& database, isam::RecordRef ref, DirRecord* record) {
  Text slot;
  DirRecordBytes bytes;
  if (!ReadSlot(database, ref, &slot, &bytes)) return false;
  *record = DecodeDirRecord(bytes);
  return true;
}

Text CdItemText(Database& database, const MatchTable& table, uint16_t i) {
  DirRecord record;
  if (!ReadDirRecord(database, table.RecordAt(i), &record)) return kInternalErrorItem;
  return record.LongPath;
}

void SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                MatchTable* table) {
  WalkLiveRecords(database, [&](isam::RecordRef ref, const DirRecord& record) {
    return TestRecord(record, ref, argument, map, table);
  });
}

void FallbackWalk(Database& database, MatchTable* table) {
  // Ends as soon as the 1000th record is entered.
  WalkLiveRecords(database, [&](isam::RecordRef ref, const DirRecord&) {
    return table->Enter(ref, false) && !table->Full();
  });
}

}  // namespace zev
