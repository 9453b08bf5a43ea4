#include "commands/cd_search.h"

namespace zev {
namespace {

bool Contains(const Text& haystack, const Text& needle) {
  return haystack.find(needle) != Text::npos;
}

// Enters the record; false when the table was full.
bool EnterRecord(isam::RecordRef ref, bool exact, MatchTable* table) {
  return table->Enter(ref, exact);
}

}  // namespace

// The last word over the delimiter set {'\\'}, as NthWord of CountWords
// gives it, found from the end: the walk asks for it twice per record.
Text LastComponent(std::string_view path) {
  size_t last = path.find_last_not_of('\\');
  if (last == std::string_view::npos) return Text();
  size_t before = path.find_last_of('\\', last);
  size_t first = before == std::string_view::npos ? 0 : before + 1;
  return Text(path.substr(first, last - first + 1));
}

SearchArgument PrepareSearchArgument(const Text& upperArgument, bool soundAlike,
                                     const CaseMapTable& map) {
  SearchArgument a;
  a.text = upperArgument;
  a.soundAlike = soundAlike;
  if (soundAlike) {
    bool hasBackslash = upperArgument.find('\\') != Text::npos;
    a.sound = SoundexCode(hasBackslash ? LastComponent(upperArgument) : upperArgument, map);
  }
  return a;
}

bool TestRecord(const DirRecord& record, isam::RecordRef ref, const SearchArgument& argument,
                const CaseMapTable& map, MatchTable* table) {
  const Text& a = argument.text;

  // 1. The long name. A match here ends the tests, so a record whose long
  // name matches is entered once whatever else matches.
  Text longName = UpperText(LastComponent(record.LongPath), map);
  if (Contains(longName, a)) return EnterRecord(ref, longName == a, table);

  // 2. The sound of the long name; the tests go on after it.
  if (argument.soundAlike && argument.sound == SoundexCode(longName, map)) {
    if (!EnterRecord(ref, false, table)) return false;
  }

  // 3. The short name.
  Text shortName = UpperText(LastComponent(record.ShortPath), map);
  if (Contains(shortName, a)) return EnterRecord(ref, shortName == a, table);

  // 4. The sound of the short name; the tests go on after it.
  if (argument.soundAlike && argument.sound == SoundexCode(shortName, map)) {
    if (!EnterRecord(ref, false, table)) return false;
  }

  // 5. The description.
  Text description = UpperText(record.Description, map);
  if (Contains(description, a)) return EnterRecord(ref, description == a, table);
  return true;
}

}  // namespace zev
