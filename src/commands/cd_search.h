// CD's tests: the five that decide whether one record of the database is a
// candidate for the argument, and how often it is entered into the
// MatchTable. Pure: the walks over the database (cd_walk.h) call them.
#ifndef ZEV_COMMANDS_CD_SEARCH_H_
#define ZEV_COMMANDS_CD_SEARCH_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "commands/match_table.h"
#include "core/text.h"
#include "database/database.h"
#include "database/dir_record.h"

namespace zev {

// The last component of a path: its last run of characters other than the
// backslash. C:\TOOLS\BIN gives BIN; C:\ gives C:. The view lies in `path`.
std::string_view LastComponentView(std::string_view path);
Text LastComponent(std::string_view path);

// UpperChar of every character over one case map, so that a walk upper-cases
// a name with one look-up per character.
using UpperTable = std::array<uint8_t, 256>;
UpperTable UpperTableOf(const CaseMapTable& map);

// The argument as the tests use it.
struct SearchArgument {
  Text text;         // A: upper-cased, never empty
  bool soundAlike;   // SoundAlikeMatching
  Text sound;        // S: the phonetic code of A (of its last component when A holds a backslash)
  UpperTable upper;  // UpperTableOf the case map the argument was prepared with
  // The bytes a name may hold where a match of A begins (see MayContain in
  // cd_search.cc): a name with none of them in the places a match of A's
  // length can begin is rejected without being upper-cased or searched.
  std::array<bool, 256> first;
};

SearchArgument PrepareSearchArgument(const Text& upperArgument, bool soundAlike,
                                     const CaseMapTable& map);

// False only when the argument cannot occur in `name` upper-cased: it is
// longer, or no byte where it could begin may begin it (SearchArgument's
// `first`). Most names of a large database end here, after one length test
// or a few table looks; a walk may leave out a record whose three texts all
// end here when it does not match by sound.
inline bool MayContain(std::string_view name, const SearchArgument& argument) {
  size_t n = name.size();
  size_t m = argument.text.size();
  if (m > n) return false;
  if (m == 0) return true;
  const auto* h = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i + m <= n; ++i) {
    if (argument.first[h[i]]) return true;
  }
  return false;
}

// Runs the tests on the live record `record` (number `ref`), entering it into
// `sink` once per test that matches, as the tests allow. The walk goes on
// to the last record whatever the sink keeps, so that no exact match behind
// the candidate limit is lost.
// REQUIRES: `argument` was prepared with `map`.
void TestRecord(const DirRecordTexts& record, RecordRef ref, const SearchArgument& argument,
                const CaseMapTable& map, CandidateSink* sink);
void TestRecord(const DirRecord& record, RecordRef ref, const SearchArgument& argument,
                const CaseMapTable& map, CandidateSink* sink);
// The same tests on the record's names already cut to their last components
// (LastComponentView of the long and the short path) and its description;
// `longPath` is the whole LongPath, handed to the sink with each entry.
void TestNames(std::string_view longPath, std::string_view longName, std::string_view shortName,
               std::string_view description, RecordRef ref, const SearchArgument& argument,
               const CaseMapTable& map, CandidateSink* sink);

}  // namespace zev

#endif  // ZEV_COMMANDS_CD_SEARCH_H_
