#include "commands/cd_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace zev {
namespace {

// A text upper-cased into storage of its own: the record's fields fit the
// fixed buffer (at most 255 characters), so the walk allocates nothing; a
// longer text (a DirRecord built elsewhere) goes to the heap.
class UpperName {
 public:
  UpperName(std::string_view s, const UpperTable& upper) {
    char* out = buffer_.data();
    if (s.size() > buffer_.size()) {
      long_.resize(s.size());
      out = long_.data();
    }
    for (size_t i = 0; i < s.size(); ++i) {
      out[i] = static_cast<char>(upper[static_cast<uint8_t>(s[i])]);
    }
    text_ = {out, s.size()};
  }
  UpperName(const UpperName&) = delete;
  UpperName& operator=(const UpperName&) = delete;
  std::string_view Text() const { return text_; }

 private:
  std::array<char, 256> buffer_;
  zev::Text long_;
  std::string_view text_;
};

}  // namespace

// The last word over the delimiter set {'\\'}, as NthWord of CountWords
// gives it, found from the end: the walk asks for it for every record. Most
// last components are short, so the last eight characters are looked at
// together first: when they hold a backslash and do not end in one, the last
// of them begins the answer.
std::string_view LastComponentView(std::string_view path) {
  size_t end = path.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (end >= 8 && path[end - 1] != '\\') {
      uint64_t w;
      std::memcpy(&w, path.data() + end - 8, 8);
      // The high bit of every byte that is a backslash, and of no other.
      constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
      uint64_t t = w ^ 0x5c5c5c5c5c5c5c5cULL;
      uint64_t backslashes = ~(((t & kLow7) + kLow7) | t | kLow7);
      if (backslashes != 0) {
        size_t last = static_cast<size_t>(63 - std::countl_zero(backslashes)) / 8;
        return path.substr(end - 8 + last + 1);
      }
    }
  }
  while (end > 0 && path[end - 1] == '\\') --end;
  size_t first = end;
  while (first > 0 && path[first - 1] != '\\') --first;
  return path.substr(first, end - first);
}

Text LastComponent(std::string_view path) { return Text(LastComponentView(path)); }

UpperTable UpperTableOf(const CaseMapTable& map) {
  UpperTable t;
  for (size_t c = 0; c < t.size(); ++c) t[c] = UpperChar(static_cast<uint8_t>(c), map);
  return t;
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
  a.upper = UpperTableOf(map);
  // A byte of the upper-cased name is the table's image of the name's byte,
  // or, in a UTF-8 locale, a byte of a multi-byte letter's upper-case form,
  // which has as many bytes, all above 127, as the letter (UpperText): a
  // match of A can begin only on a byte whose image is A's first, or on a
  // byte above 127 when A begins with one.
  auto a0 = static_cast<uint8_t>(upperArgument.empty() ? 0 : upperArgument[0]);
  bool wide = map.wideUpper != nullptr && a0 > 127;
  for (size_t c = 0; c < a.first.size(); ++c) a.first[c] = a.upper[c] == a0 || (wide && c > 127);
  return a;
}

namespace {

// Whether `needle` occurs in `name` upper-cased through `upper`, and in
// `*exact` whether the two are equal: the same answers as searching the
// upper-cased name, without writing it out.
bool ContainsUpperBytes(std::string_view name, std::string_view needle, const UpperTable& upper,
                        bool* exact) {
  size_t n = name.size();
  size_t m = needle.size();
  *exact = n == m;
  if (m == 0) return true;
  if (m > n) return false;
  const auto* h = reinterpret_cast<const uint8_t*>(name.data());
  const auto* a = reinterpret_cast<const uint8_t*>(needle.data());
  for (size_t i = 0; i + m <= n; ++i) {
    if (upper[h[i]] != a[0]) continue;
    size_t j = 1;
    while (j < m && upper[h[i + j]] == a[j]) ++j;
    if (j == m) {
      *exact = *exact && i == 0;
      return true;
    }
  }
  return false;
}

bool HasByteAbove127(std::string_view s) {
  for (char c : s) {
    if (static_cast<uint8_t>(c) > 127) return true;
  }
  return false;
}

// ContainsUpperBytes over UpperText of `name`: in a UTF-8 locale a name with
// multi-byte characters is upper-cased whole (its letters keep their length,
// so a match found in the upper-cased name is one in the name). Names of
// ASCII only, and every name outside UTF-8, take the table's path.
inline bool ContainsUpper(std::string_view name, std::string_view needle,
                          const SearchArgument& argument, const CaseMapTable& map, bool* exact) {
  if (!MayContain(name, argument)) return false;
  if (map.wideUpper == nullptr || !HasByteAbove127(name)) {
    return ContainsUpperBytes(name, needle, argument.upper, exact);
  }
  Text upper = UpperText(name, map);
  *exact = upper.size() == needle.size();
  size_t at = upper.find(needle);
  if (at == Text::npos) return false;
  *exact = *exact && at == 0;
  return true;
}

}  // namespace

void TestNames(std::string_view longPath, std::string_view longName, std::string_view shortName,
               std::string_view description, RecordRef ref, const SearchArgument& argument,
               const CaseMapTable& map, CandidateSink* sink) {
  // The argument's table holds the images of 128 to 165 of the map it was
  // prepared with.
  assert(std::equal(map.image.begin(), map.image.end(), argument.upper.begin() + 128));
  auto enter = [&](bool exactMatch) { sink->EnterCandidate(ref, exactMatch, longPath); };
  std::string_view a = argument.text;
  bool exact = false;

  if (!argument.soundAlike) {
    // Tests 1, 3 and 5; a match ends the tests.
    if (ContainsUpper(longName, a, argument, map, &exact)) return enter(exact);
    if (ContainsUpper(shortName, a, argument, map, &exact)) return enter(exact);
    if (ContainsUpper(description, a, argument, map, &exact)) return enter(exact);
    return;
  }

  // 1. The long name. A match here ends the tests, so a record whose long
  // name matches is entered once whatever else matches.
  UpperName upperLong(longName, argument.upper);
  if (ContainsUpper(longName, a, argument, map, &exact)) return enter(exact);

  // 2. The sound of the long name; the tests go on after it.
  if (argument.sound == SoundexCode(upperLong.Text(), map)) {
    enter(false);
  }

  // 3. The short name.
  UpperName upperShort(shortName, argument.upper);
  if (ContainsUpper(shortName, a, argument, map, &exact)) return enter(exact);

  // 4. The sound of the short name; the tests go on after it.
  if (argument.sound == SoundexCode(upperShort.Text(), map)) {
    enter(false);
  }

  // 5. The description.
  if (ContainsUpper(description, a, argument, map, &exact)) enter(exact);
}

void TestRecord(const DirRecordTexts& record, RecordRef ref, const SearchArgument& argument,
                const CaseMapTable& map, CandidateSink* sink) {
  TestNames(record.LongPath, LastComponentView(record.LongPath),
            LastComponentView(record.ShortPath), record.Description, ref, argument, map, sink);
}

void TestRecord(const DirRecord& record, RecordRef ref, const SearchArgument& argument,
                const CaseMapTable& map, CandidateSink* sink) {
  TestRecord(DirRecordTexts{record.LongPath, record.ShortPath, record.Description}, ref, argument,
             map, sink);
}

}  // namespace zev
