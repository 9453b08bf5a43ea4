#include "commands/cd_walk.h"

#include <cassert>
#include <optional>

#include "database/database.h"

namespace zev {
namespace {

constexpr char kInternalErrorItem[] = "< DO NOT SELECT, INTERNAL ERROR >";

}  // namespace

Text CdItemText(Database& database, const MatchTable& table, uint16_t i) {
  assert(database.DatabaseOpen());
  std::optional<DirRecord> record = database.ReadDirectory(table.RecordAt(i));
  if (!record) return kInternalErrorItem;
  return record->LongPath;
}

void SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                MatchTable* table) {
  assert(database.DatabaseOpen());
  LiveRecordWalk walk(database);
  while (walk.Next()) {
    if (!TestRecord(ViewDirRecordTexts(walk.Bytes()), walk.Ref(), argument, map, table)) return;
  }
}

void FallbackWalk(Database& database, MatchTable* table) {
  assert(database.DatabaseOpen());
  // Ends as soon as the 1000th record is entered.
  LiveRecordWalk walk(database);
  while (walk.Next()) {
    if (!table->Enter(walk.Ref(), false) || table->Full()) return;
  }
}

}  // namespace zev
