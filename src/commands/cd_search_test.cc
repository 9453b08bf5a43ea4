#include "commands/cd_search.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace zev {
namespace {

TEST(CdSearchTest, LastComponentIsTheLastRunBetweenBackslashes) {
  struct Case {
    const char* path;
    const char* last;
  } cases[] = {
      {"C:\\TOOLS\\BIN", "BIN"},
      {"C:\\", "C:"},
      {"C:\\TOOLS", "TOOLS"},
      {"TOOLS", "TOOLS"},
      {"C:\\A\\B\\", "B"},
      {"", ""},
      {"\\", ""},
      {"C:\\My Dir", "My Dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(LastComponent(c.path), c.last) << c.path;
}

TEST(CdSearchTest, LastComponentIsTheLastWordOverTheBackslash) {
  const char* paths[] = {"C:\\TOOLS\\BIN", "C:\\",   "\\\\", "A\\\\\\B", "\\A\\\\", "X", "", " \\ ",
                         "C:\\a b\\c d ",  "\\\\\\Z"};
  for (const char* p : paths) {
    EXPECT_EQ(LastComponent(p), NthWord(CountWords(p, "\\"), p, "\\")) << p;
  }
}

struct Entered {
  RecordRef ref;
  bool exact;
  bool operator==(const Entered&) const = default;
};

std::vector<Entered> Entries(const DirRecord& r, const char* arg, bool sound,
                             const CaseMapTable& map = CaseMapTable::BuiltIn()) {
  SearchArgument a = PrepareSearchArgument(arg, sound, map);
  MatchTable t;
  TestRecord(r, 42, a, map, &t);
  std::vector<Entered> out;
  for (int i = 1; i <= t.MatchCount(); ++i) out.push_back({t.RecordAt(i), t.IsExact(i)});
  EXPECT_TRUE(t.CheckInvariants());
  return out;
}

DirRecord Rec(const char* longPath, const char* shortPath, const char* description = "") {
  DirRecord r;
  r.LongPath = longPath;
  r.ShortPath = shortPath;
  r.Description = description;
  return r;
}

TEST(CdSearchTest, TheFiveTestsEnterARecordAsOftenAsTheyAllow) {
  const std::vector<Entered> none;
  const std::vector<Entered> once{{42, false}};
  const std::vector<Entered> exact{{42, true}};
  const std::vector<Entered> twice{{42, false}, {42, false}};
  const std::vector<Entered> thrice{{42, false}, {42, false}, {42, false}};
  struct Case {
    DirRecord record;
    const char* arg;
    bool sound;
    std::vector<Entered> want;
  } cases[] = {
      // Substring of the long name's last component, in any case.
      {Rec("C:\\TOOLS", "C:\\TOOLS"), "OOL", false, once},
      {Rec("C:\\School", "C:\\SCHOOL"), "OOL", false, once},
      {Rec("C:\\tools", "C:\\TOOLS"), "TOOLS", false, exact},
      // Only the last component is compared.
      {Rec("C:\\TOOLS\\BIN", "C:\\TOOLS\\BIN"), "OOL", false, none},
      // A long-name match ends the tests: entered once although all match.
      {Rec("C:\\TOOLS", "C:\\TOOLS", "TOOLS"), "TOOLS", true, exact},
      // The short name when the long one does not match, exact when equal.
      {Rec("C:\\Program Files", "C:\\PROGRA~1"), "PROGRA~1", false, exact},
      {Rec("C:\\Program Files", "C:\\PROGRA~1"), "RA~", false, once},
      // The description, exact when equal to the whole description.
      {Rec("C:\\X", "C:\\X", "Game saves"), "SAVE", false, once},
      {Rec("C:\\X", "C:\\X", "saves"), "SAVES", false, exact},
      {Rec("C:\\X", "C:\\X", "nothing"), "SAVE", false, none},
      // A backslash in the argument matches a name only by sound, but can
      // match a description.
      {Rec("C:\\A\\TOOLS", "C:\\A\\TOOLS", "see A\\TOOLS"), "A\\TOOLS", false, once},
      {Rec("C:\\A\\TOOLS", "C:\\A\\TOOLS"), "A\\TOOLS", false, none},
      {Rec("C:\\A\\TOOLS", "C:\\A\\TOOLS"), "X\\TULS", true, twice},
      // By sound: once for the long name and once for the short name.
      {Rec("C:\\TOOLS", "C:\\TOOLS"), "TULS", true, twice},
      {Rec("C:\\TOOLS", "C:\\TOOLS"), "TULS", false, none},
      // Sound of both names and then the description: three entries.
      {Rec("C:\\TOOLS", "C:\\TOOLS", "tuls here"), "TULS", true, thrice},
      // Sound of the long name only, then the short name by substring.
      {Rec("C:\\Toolz", "C:\\TULS"), "TULS", true, {{42, false}, {42, true}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Entries(c.record, c.arg, c.sound), c.want) << c.record.LongPath << " / " << c.arg;
  }
}

// The tests as written out: each name upper-cased whole, then searched.
std::vector<Entered> UpperCasedThenSearched(const DirRecord& r, const SearchArgument& a,
                                            const CaseMapTable& map) {
  std::vector<Entered> out;
  // The sound is taken of the name upper-cased character by character (in a
  // UTF-8 locale too): the phonetic code knows only single characters.
  Text last[] = {LastComponent(r.LongPath), LastComponent(r.ShortPath)};
  for (const Text& l : last) {
    Text n = UpperText(l, map);
    if (n.find(a.text) != Text::npos) {
      out.push_back({42, n == a.text});
      return out;
    }
    if (a.soundAlike && a.sound == SoundexCode(UpperSingleByteText(l, map), map)) {
      out.push_back({42, false});
    }
  }
  Text d = UpperText(r.Description, map);
  if (d.find(a.text) != Text::npos) out.push_back({42, d == a.text});
  return out;
}

// Random records (texts from `makeText(most)`) and arguments (from
// `makeArg()`), every third matched by sound: the tests made in place give
// what the tests of upper-cased copies give.
template <class MakeText, class MakeArg>
void ExpectInPlaceAsUpperCased(const CaseMapTable& map, MakeText makeText, MakeArg makeArg) {
  for (int i = 0; i < 8000; ++i) {
    DirRecord r = Rec("", "", "");
    r.LongPath = "C:\\" + makeText(9);
    r.ShortPath = "C:\\" + makeText(6);
    r.Description = makeText(5);
    std::string arg = makeArg();
    bool sound = i % 3 == 0;
    SearchArgument a = PrepareSearchArgument(arg, sound, map);
    EXPECT_EQ(Entries(r, arg.c_str(), sound, map), UpperCasedThenSearched(r, a, map))
        << r.LongPath << " / " << r.ShortPath << " / " << r.Description << " / " << arg;
  }
}

TEST(CdSearchTest, NamesSearchedInPlaceGiveTheAnswersOfUpperCasedCopies) {
  // Letters in both cases, code page letters the case map folds (0x81 u
  // umlaut to 0x9A), repeats that make partial matches, blanks and
  // backslashes.
  const std::string alphabet = "aAbB\x81\x9A\x84\x8E~ \\";
  const std::string upperAlphabet = "AB\x9A\x8E~ ";
  CaseMapTable map = CaseMapTable::BuiltIn();
  std::mt19937 random(7);
  auto text = [&](const std::string& from, size_t max) {
    std::string t(random() % (max + 1), ' ');
    for (char& c : t) c = from[random() % from.size()];
    return t;
  };
  ExpectInPlaceAsUpperCased(
      map, [&](size_t max) { return text(alphabet, max); },
      [&] { return text(upperAlphabet, 3) + upperAlphabet[random() % upperAlphabet.size()]; });
}

uint32_t SomeLettersUpper(uint32_t cp) {
  switch (cp) {
    case 0xFC:  // u umlaut
      return 0xDC;
    case 0x44F:  // ya
      return 0x42F;
    case 0x131:  // dotless i: I is shorter, so UpperText keeps it
      return 'I';
    default:
      return cp < 128 ? static_cast<uint32_t>(std::toupper(static_cast<int>(cp))) : cp;
  }
}

TEST(CdSearchTest, NamesSearchedInPlaceGiveTheAnswersOfUpperCasedCopiesInUtf8) {
  // Multi-byte letters of both cases, one whose upper case is shorter, lone
  // and cut-short bytes above 127 (upper-cased one by one), and arguments
  // that begin inside a multi-byte letter.
  const std::vector<std::string> pieces = {
      "a",        "A",    "i",    "I",    "\xc3\xbc", "\xc3\x9c", "\xd1\x8f", "\xd0\xaf",
      "\xc4\xb1", "\x81", "\x9a", "\xc3", "\xbc",     " ",        "\\"};
  const std::vector<std::string> upperPieces = {"A",    "I",    "\xc3\x9c", "\xd0\xaf", "\xc4\xb1",
                                                "\x9a", "\xc3", "\x9c",     "\xaf",     " "};
  CaseMapTable map = CaseMapTable::BuiltIn();
  map.wideUpper = SomeLettersUpper;
  std::mt19937 random(8);
  auto text = [&](const std::vector<std::string>& from, size_t max) {
    std::string t;
    for (size_t n = random() % (max + 1); n > 0; --n) t += from[random() % from.size()];
    return t;
  };
  ExpectInPlaceAsUpperCased(
      map, [&](size_t max) { return text(pieces, max); },
      [&] { return text(upperPieces, 2) + upperPieces[random() % upperPieces.size()]; });
}

TEST(CdSearchTest, SoundOfArgumentUsesItsLastComponentWhenItHoldsABackslash) {
  CaseMapTable map = CaseMapTable::BuiltIn();
  EXPECT_EQ(PrepareSearchArgument("X\\TULS", true, map).sound, SoundexCode("TULS", map));
  EXPECT_EQ(PrepareSearchArgument("TULS", true, map).sound, SoundexCode("TULS", map));
}

TEST(CdSearchTest, AFullTableTakesAnExactMatchOfAnyTestInPlaceOfItsLastPartialEntry) {
  CaseMapTable map = CaseMapTable::BuiltIn();
  MatchTable t;
  for (int i = 1; i < MatchTable::kMatchTableSize; ++i) t.Enter(i, false);
  SearchArgument a = PrepareSearchArgument("TULS", true, map);
  // The sound of the long name takes the last entry; the short name's finds
  // the table full and is not offered.
  TestRecord(Rec("C:\\TOOLS", "C:\\TOOLS"), 7, a, map, &t);
  EXPECT_EQ(t.MatchCount(), 1000);
  EXPECT_EQ(t.RecordAt(1000), 7);
  EXPECT_EQ(t.ExactMatchCount(), 0);
  // A record that does not match leaves a full table alone.
  TestRecord(Rec("C:\\X", "C:\\X"), 8, a, map, &t);
  EXPECT_EQ(t.RecordAt(1000), 7);
  // An exact match by the short name: the last partial entry (7) gives its
  // place up.
  DirRecord r = Rec("C:\\LONGNAME", "C:\\TULS");
  TestRecord(r, 9, a, map, &t);
  EXPECT_EQ(t.MatchCount(), 1000);
  EXPECT_EQ(t.RecordAt(999), 999);
  EXPECT_EQ(t.RecordAt(1000), 9);
  EXPECT_TRUE(t.IsExact(1000));
  EXPECT_EQ(t.ExactMatchIndex(), 1000);
  EXPECT_TRUE(t.CheckInvariants());
}

}  // namespace
}  // namespace zev
