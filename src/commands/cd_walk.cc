#include "commands/cd_walk.h"

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>

#include "commands/match_table_rank.h"
#include "database/database.h"
#include "database/use_counts.h"
#include "platform/dos/dos.h"
#include "platform/host.h"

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

std::vector<CandidateCopy> CopyCandidates(Database& database, const MatchTable& table,
                                          const std::vector<Text>& longPaths, bool longNameMode) {
  assert(database.DatabaseOpen());
  std::vector<CandidateCopy> copies(table.MatchCount());
  if (longNameMode && longPaths.size() == table.MatchCount()) {
    for (size_t i = 0; i < copies.size(); ++i) {
      copies[i].record.LongPath = longPaths[i];
      copies[i].readable = true;
    }
    return copies;
  }
  for (uint16_t i = 1; i <= table.MatchCount(); ++i) {
    CandidateCopy& copy = copies[i - 1];
    std::optional<DirRecord> record = database.ReadDirectory(table.RecordAt(i));
    copy.readable = record.has_value();
    if (record) {
      copy.record = std::move(*record);
    } else {
      copy.failure = database.StoreFailureLine();
    }
  }
  return copies;
}

Text CandidateItemText(const std::vector<CandidateCopy>& copies, uint16_t i) {
  if (i < 1 || i > copies.size() || !copies[i - 1].readable) return kInternalErrorItem;
  return copies[i - 1].record.LongPath;
}

namespace {

// SearchWalk with `untilFirstMatch` of type Feed: a final class's
// EnterCandidate is called directly and inlined into the walk. The ranked
// order's collector is handed the search file's records through
// EnterRecord, with what each path shares with the one before.
template <typename Feed>
bool SearchWalkFeeding(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                       CandidateSink* sink, Feed* untilFirstMatch) {
  assert(database.DatabaseOpen());
  assert(sink->Empty() && (untilFirstMatch == nullptr || untilFirstMatch->Empty()));
  // Feeds `untilFirstMatch` every record while nothing has matched; gives
  // it up at the first match (`matched` after each record that was tested:
  // only a test can enter a candidate).
  Feed* feeding = untilFirstMatch;
  auto feed = [&](RecordRef ref, std::string_view longPath, size_t shared) {
    if (feeding == nullptr) return;
    if constexpr (std::is_same_v<Feed, RankedCandidates>) {
      feeding->EnterRecord(ref, longPath, shared);
    } else {
      feeding->EnterCandidate(ref, false, longPath);
    }
  };
  auto matched = [&] {
    if (feeding != nullptr && !sink->Empty()) {
      feeding->Clear();
      feeding = nullptr;
    }
  };
  // The search file holds the same texts in the same order: the same tests
  // give the same entries. Its entries come with their long paths' last
  // components, and its short paths are last components already. What a
  // damaged file gave is thrown away. Every walk goes to the last record,
  // so that an exact match behind the candidate limit is still kept.
  SearchFileReader reader;
  if (database.OpenSearchFile(&reader)) {
    // Cheap rejection first: without the sounds, only the three texts can
    // match.
    auto test = [&](const SearchEntry& e) {
      if (!argument.soundAlike && !MayContain(e.longName, argument) &&
          !MayContain(e.texts.ShortPath, argument) && !MayContain(e.texts.Description, argument)) {
        return false;
      }
      TestNames(e.texts.LongPath, e.longName, e.texts.ShortPath, e.texts.Description, e.ref,
                argument, map, sink);
      return true;
    };
    // Two loops, so that the one after the first match is as tight as a
    // walk that feeds nothing.
    while (feeding != nullptr && reader.Next()) {
      const SearchEntry& e = reader.Entry();
      feed(e.ref, e.texts.LongPath, reader.SharedWithPrevious());
      if (test(e)) matched();
    }
    while (reader.Next()) (void)test(reader.Entry());
    if (!reader.Damaged() && reader.ReadToEnd()) return true;
    sink->Clear();
    if (untilFirstMatch != nullptr) untilFirstMatch->Clear();
    feeding = untilFirstMatch;
  }
  // The keys' walk tells nothing of shared prefixes: each record is looked
  // up (EnterCandidate).
  LiveRecordWalk walk(database);
  while (walk.Next()) {
    DirRecordTexts texts = ViewDirRecordTexts(walk.Bytes());
    if (feeding != nullptr) feeding->EnterCandidate(walk.Ref(), false, texts.LongPath);
    TestRecord(texts, walk.Ref(), argument, map, sink);
    matched();
  }
  return false;
}

}  // namespace

bool SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                CandidateSink* sink, CandidateSink* untilFirstMatch) {
  return SearchWalkFeeding(database, argument, map, sink, untilFirstMatch);
}

bool SearchWalk(Database& database, const SearchArgument& argument, const CaseMapTable& map,
                CandidateSink* sink, RankedCandidates* untilFirstMatch) {
  return SearchWalkFeeding(database, argument, map, sink, untilFirstMatch);
}

bool FallbackWalk(Database& database, CandidateSink* sink) {
  assert(database.DatabaseOpen());
  assert(sink->Empty());
  // Ends as soon as the sink keeps no more (the table's 1000th record).
  SearchFileReader reader;
  if (database.OpenSearchFile(&reader)) {
    while (reader.Next()) {
      const SearchEntry& e = reader.Entry();
      sink->EnterCandidate(e.ref, false, e.texts.LongPath);
      if (sink->Full()) break;
    }
    if (!reader.Damaged() && reader.ReadToEnd()) return true;
    sink->Clear();
  }
  LiveRecordWalk walk(database);
  while (walk.Next()) {
    sink->EnterCandidate(walk.Ref(), false, ViewDirRecordTexts(walk.Bytes()).LongPath);
    if (sink->Full()) break;
  }
  return false;
}

bool FindCandidates(Database& database, platform::DosServices& dos, const Settings& s,
                    MatchTable* table, std::vector<Text>* longPaths) {
  assert(database.DatabaseOpen());
  if (longPaths != nullptr) longPaths->clear();
  SearchArgument argument = PrepareSearchArgument(s.CdArgument, s.SoundAlikeMatching, s.CaseMap);
  if (dos.EnvironmentValue(kOrderVariable) != "use") {
    bool fromSearchFile = SearchWalk(database, argument, s.CaseMap, table);
    // Nothing matched: the whole database is offered.
    if (table->MatchCount() == 0) {
      fromSearchFile = FallbackWalk(database, table) && fromSearchFile;
    }
    return fromSearchFile;
  }
  // The ranked order: every candidate is considered, the best 1000 kept.
  UseCounts uses = UseFile::ForDatabase(dos, s).ReadForFinding();
  // The fallback's candidates (every record) are gathered in the same walk
  // until the first match, so that a name that matches nothing is not
  // walked for twice.
  int64_t now = dos.host().UnixTimeSeconds();
  RankedCandidates ranked(uses, now, MatchTable::kMatchTableSize);
  ranked.CandidatesInKeyOrder();
  RankedCandidates everything(uses, now, MatchTable::kMatchTableSize);
  bool fromSearchFile = SearchWalk(database, argument, s.CaseMap, &ranked, &everything);
  if (ranked.Empty() && !everything.Complete()) {
    // Fewer used directories than the list holds (a use file of many
    // directories no longer recorded): the others are needed after all.
    RankedCandidates all(uses, now, MatchTable::kMatchTableSize);
    all.CandidatesInKeyOrder();
    fromSearchFile = FallbackWalk(database, &all) && fromSearchFile;
    all.FillTable(table, longPaths);
    return fromSearchFile;
  }
  (ranked.Empty() ? everything : ranked).FillTable(table, longPaths);
  return fromSearchFile;
}

}  // namespace zev
