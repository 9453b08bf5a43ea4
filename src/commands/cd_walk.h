// CD's walks over the open database: its live records in key-1 (long path)
// order, each entered into the MatchTable as the walk decides. The list order
// is therefore the key order. Any store failure but the end of the keys ends
// the run with its error line.
#ifndef ZEV_COMMANDS_CD_WALK_H_
#define ZEV_COMMANDS_CD_WALK_H_

#include <vector>

#include "commands/cd_search.h"
#include "commands/match_table.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/dir_record.h"

namespace zev {

class Database;
class RankedCandidates;

namespace platform {
class DosServices;
}  // namespace platform

// The text of pick-list item `i` (1 to table.MatchCount()): the LongPath of
// the record entry i refers to, or "< DO NOT SELECT, INTERNAL ERROR >" when it
// cannot be read. The same for every purpose.
// REQUIRES: database.DatabaseOpen().
Text CdItemText(Database& database, const MatchTable& table, uint16_t i);

// The record of one candidate, copied out of the database, so that the
// database is closed (and its lock let go) before the pick list is shown.
struct CandidateCopy {
  DirRecord record;
  bool readable = false;  // false: the read failed, `failure` says why
  Text failure;
};

// The records of the table's entries 1 to MatchCount, at index i - 1. With
// long names, when `longPaths` holds the long path of every entry (the
// ranked order keeps them), the copies are made of those and no record is
// read again: a change by the long path needs nothing else.
// REQUIRES: database.DatabaseOpen().
std::vector<CandidateCopy> CopyCandidates(Database& database, const MatchTable& table,
                                          const std::vector<Text>& longPaths = {},
                                          bool longNameMode = false);

// The text of pick-list item `i` from the copies: as CdItemText gives it.
Text CandidateItemText(const std::vector<CandidateCopy>& copies, uint16_t i);

// The search walk: every live record, in key-1 order, through TestRecord
// until the keys run out (a full table keeps its exact matches). The records
// come from the search file when it is current (the result is true), else
// from the keys. While `sink` is still empty, every record is also entered
// into `untilFirstMatch` (when not null), unmarked, as the fallback walk
// would enter it: when nothing matches, that sink holds what the fallback
// walk would have given, without a second walk. It is cleared at the first
// match (what it then holds means nothing).
// REQUIRES: database.DatabaseOpen(); both sinks empty.
bool SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                CandidateSink* sink, CandidateSink* untilFirstMatch = nullptr);
// The same with the ranked order's collector as `untilFirstMatch`: it is
// handed every record until the first match, and turns most away inline.
bool SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                CandidateSink* sink, RankedCandidates* untilFirstMatch);

// The fallback walk: every live record in key-1 order, without tests or
// marks, until the keys run out or the sink is full. True when the search
// file served it, as for SearchWalk.
// REQUIRES: database.DatabaseOpen(); `sink` empty.
bool FallbackWalk(Database& database, CandidateSink* sink);

// CD's steps 5 and 6 over the open database for settings.CdArgument: the
// search walk, and the fallback walk when it found nothing, into `table`
// (empty), in key order, or in the ranked order when ZEVORDER is "use"
// (the walks then consider every candidate and the table gets the best
// 1000). In the ranked order `longPaths` (when not null) gets the long path
// of every entry, entry i at index i - 1; else it is left empty. True when
// the search file served every walk.
// REQUIRES: database.DatabaseOpen().
bool FindCandidates(Database& database, platform::DosServices& dos, const Settings& settings,
                    MatchTable* table, std::vector<Text>* longPaths = nullptr);

}  // namespace zev

#endif  // ZEV_COMMANDS_CD_WALK_H_
