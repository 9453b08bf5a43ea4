#include "commands/cd_walk.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "core/termination.h"
#include "database/database.h"
#include "isam/errors.h"

namespace zev {
namespace {

constexpr char kInternalErrorItem[] = "< DO NOT SELECT, INTERNAL ERROR >";

[[noreturn]] void StoreFailed(Database& database) {
  TerminateWithMessage(StoreErrorLine(database.store().Status().ErrorNumber));
}

// The record bytes of a slot just read: the slot itself when it has the
// record's 359 bytes, else (a file made with another record length) the slot
// cut or padded with zeros to them in `*padded`.
std::span<const uint8_t, kDirRecordSize> RecordBytesOf(std::string_view slot,
                                                       DirRecordBytes* padded) {
  if (slot.size() == kDirRecordSize) {
    return std::span<const uint8_t, kDirRecordSize>(reinterpret_cast<const uint8_t*>(slot.data()),
                                                    kDirRecordSize);
  }
  size_t n = std::min(slot.size(), padded->size());
  std::memcpy(padded->data(), slot.data(), n);
  std::fill(padded->begin() + n, padded->end(), 0);
  return *padded;
}

// Walks key 1 from its first entry; `visit(ref, bytes)` gets every live
// record's bytes (valid during the call) and returns false to end the walk.
template <typename Visit>
void WalkLiveRecords(Database& database, Visit visit) {
  isam::Store& store = database.store();
  isam::RecordRef ref = 0;
  Text key;
  std::string_view slot;  // valid until the next store operation
  DirRecordBytes padded;
  for (;;) {
    store.NextKey(database.DatabaseHandle(), LongPathKey, &ref, &key);
    if (!store.Status().Ok) {
      if (store.Status().ErrorNumber == isam::kErrNoLargerKey) return;
      StoreFailed(database);
    }
    store.ReadRecordInPlace(database.DatabaseHandle(), ref, &slot);
    if (!store.Status().Ok) StoreFailed(database);
    std::span<const uint8_t, kDirRecordSize> bytes = RecordBytesOf(slot, &padded);
    if (IsDeletedRecord(bytes)) continue;
    if (!visit(ref, bytes)) return;
  }
}

}  // namespace

bool ReadDirRecord(Database& database, isam::RecordRef ref, DirRecord* record) {
  Text slot;
  database.store().ReadRecord(database.DatabaseHandle(), ref, &slot);
  if (!database.store().Status().Ok) return false;
  DirRecordBytes padded;
  *record = DecodeDirRecord(RecordBytesOf(slot, &padded));
  return true;
}

Text CdItemText(Database& database, const MatchTable& table, uint16_t i) {
  DirRecord record;
  if (!ReadDirRecord(database, table.RecordAt(i), &record)) return kInternalErrorItem;
  return record.LongPath;
}

std::vector<CandidateCopy> CopyCandidates(Database& database, const MatchTable& table) {
  std::vector<CandidateCopy> copies(table.MatchCount());
  for (uint16_t i = 1; i <= table.MatchCount(); ++i) {
    CandidateCopy& copy = copies[i - 1];
    copy.readable = ReadDirRecord(database, table.RecordAt(i), &copy.record);
    if (!copy.readable) copy.error = database.store().Status().ErrorNumber;
  }
  return copies;
}

Text CandidateItemText(const std::vector<CandidateCopy>& copies, uint16_t i) {
  if (i < 1 || i > copies.size() || !copies[i - 1].readable) return kInternalErrorItem;
  return copies[i - 1].record.LongPath;
}

void SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                MatchTable* table) {
  WalkLiveRecords(database, [&](isam::RecordRef ref, std::span<const uint8_t, kDirRecordSize> b) {
    return TestRecord(ViewDirRecordTexts(b), ref, argument, map, table);
  });
}

void FallbackWalk(Database& database, MatchTable* table) {
  // Ends as soon as the 1000th record is entered.
  WalkLiveRecords(database, [&](isam::RecordRef ref, std::span<const uint8_t, kDirRecordSize>) {
    return table->Enter(ref, false) && !table->Full();
  });
}

}  // namespace zev
