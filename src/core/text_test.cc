/*
 * Checks the text helpers with tables of inputs and expected results, each test looping over its
 * rows and printing the input of a failing row in most loops. The cases gather at the edges: empty
 * texts, embedded NULs, bytes above 127 and lengths around 64 and 255. Case mapping is run against
 * the built-in table and against identity tables, so the effect of the table can be told from that
 * of the locale. The current directories for path expansion come from a fixture's map, not from
 * the system. Two tests change the process-wide LC_CTYPE and rely on a scope object to put it
 * back.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace zev {
namespace {

const CaseMapTable kBuiltIn = CaseMapTable::BuiltIn();

// Builds a text from character codes, which allows NUL and codes above 127. A NUL in a plain
// literal would end the text when it is converted from a C string; here {9, 32, 0} gives all three
// bytes.
Text Bytes(std::initializer_list<int> codes) {
  Text t;
  for (int c : codes) t += static_cast<char>(c);
  return t;
}

// INT32_MIN is the critical row: its positive counterpart 2147483648 does not fit an int32_t, so
// negating the value in that type would overflow.
TEST(TextTest, DecimalTextGivesShortestForm) {
  struct Case {
    int32_t v;
    const char* want;
  } cases[] = {{0, "0"},
               {-1, "-1"},
               {9903, "9903"},
               {10250, "10250"},
               {65535, "65535"},
               {INT32_MIN, "-2147483648"},
               {INT32_MAX, "2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(DecimalText(c.v), c.want) << c.v;
}

TEST(TextTest, RightJustifyPadsButNeverCuts) {
  struct Case {
    const char* s;
    unsigned w;
    const char* want;
  } cases[] = {{"12345678", 7, "12345678"}, {"", 3, "   "},    {"42", 7, "     42"},
               {"abc", 3, "abc"},           {"abc", 0, "abc"}, {"", 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(RightJustify(c.s, c.w), c.want) << c.s << "/" << c.w;
  // The widest result a text may have: 254 blanks and one character make exactly 255.
  EXPECT_EQ(RightJustify("x", 255), Text(254, ' ') + "x");
}

// Code 255 must survive at both ends. Compared as a signed char it would be -1, count as 32 or
// less and be trimmed by mistake.
TEST(TextTest, TrimBlanksDropsControlsAndBlanksAtBothEnds) {
  struct Case {
    Text s;
    Text want;
  } cases[] = {
      {Bytes({9, 32, 0}), ""},
      {"  a b  ", "a b"},
      {Bytes({255, 'a', 255}), Bytes({255, 'a', 255})},
      {Bytes({13, 'x', 10, 'y', 1}), Bytes({'x', 10, 'y'})},
      {"", ""},
      {Bytes({33, 32}), "!"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.s), c.want);
}

TEST(TextTest, SharedPrefixLengthCountsTheCommonStartAcrossWordSteps) {
  const std::string base = "C:\\Projects\\zev\\src\\platform\\posix";
  // The offsets in the rows depend on this text. With steps of eight bytes, offset 8 begins the
  // second step and offset 15 ends it. The last row's text has 31 bytes, so three full steps cover
  // 24 and the difference at offset 30 falls in the seven bytes left over.
  ASSERT_EQ(base.size(), 34u);
  struct Case {
    std::string a;
    std::string b;
    size_t shared;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 0},
      {base, base, base.size()},
      {base, base.substr(0, 16), 16},  // a prefix, on a word's end
      {base, base.substr(0, 7), 7},
      {base.substr(0, 8) + "x" + base.substr(9), base, 8},     // first byte of a word
      {base.substr(0, 15) + "x" + base.substr(16), base, 15},  // last byte of a word
      {base.substr(0, 30) + "\xFF", base, 30},                 // in the tail, above 127
  };
  // Both orders are tried because either argument may be the shorter one, and the count must stop
  // at its end.
  for (const Case& c : cases) {
    EXPECT_EQ(SharedPrefixLength(c.a, c.b), c.shared) << c.a << " / " << c.b;
    EXPECT_EQ(SharedPrefixLength(c.b, c.a), c.shared) << c.b << " / " << c.a;
  }
}

// Runs of delimiters give no empty words, so "\A\\B\" has two. With an empty delimiter set the
// whole text is one word.
TEST(TextTest, CountWordsNthWordAndSplitWordsAgree) {
  struct Case {
    const char* s;
    const char* d;
    std::vector<std::string> words;
  } cases[] = {
      {"\\A\\\\B\\", "\\", {"A", "B"}},
      {"C:\\TOOLS\\BIN", "\\", {"C:", "TOOLS", "BIN"}},
      {"C:\\TOOLS\\", "\\", {"C:", "TOOLS"}},
      {"C:\\", "\\", {"C:"}},
      {"", "\\", {}},
      {"\\\\\\", "\\", {}},
      {"a b,c", " ,", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CountWords(c.s, c.d), c.words.size()) << c.s;
    EXPECT_EQ(NthWord(0, c.s, c.d), "") << c.s;
    for (size_t n = 0; n < c.words.size(); ++n) {
      EXPECT_EQ(NthWord(static_cast<unsigned>(n + 1), c.s, c.d), c.words[n]) << c.s << " " << n;
    }
    // One past the last word must give an empty text, as number 0 does; for a text without words
    // this asks for word 1.
    EXPECT_EQ(NthWord(static_cast<unsigned>(c.words.size() + 1), c.s, c.d), "") << c.s;
    std::vector<std::string> split;
    for (std::string_view w : SplitWords(c.s, c.d)) split.emplace_back(w);
    EXPECT_EQ(split, c.words) << c.s;
  }
}

TEST(TextTest, SplitWordsKeepsLongTextsWhole) {
  const std::string name(300, 'x');
  // The views in `words` point into this string, so it has to outlive them.
  const std::string path = "/" + name + "//y";
  std::vector<std::string_view> words = SplitWords(path, "/");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], name);
  EXPECT_EQ(words[1], "y");
}

// The NUL row is built by appending a char, since a literal "A\0B" would end at the NUL. The last
// row has a 70-character name, which is cut to 64.
TEST(TextTest, NamePartTakesWhatFollowsTheLastDelimiter) {
  struct Case {
    Text p;
    Text want;
  } cases[] = {
      {"C:\\DIR\\NEW", "NEW"},
      {"C:NEW", "NEW"},
      {"NEW", "NEW"},
      {"C:\\DIR\\", ""},
      {"", ""},
      {Text("A") + '\0' + "B", "B"},
      {"C:\\" + Text(70, 'x'), Text(64, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(NamePart(c.p), c.want) << c.p;
}

// A trailing backslash means an empty last component, so "C:\A\" loses only that backslash. "C:\B"
// keeps its backslash because "C:" alone would mean the current directory of the drive, not its
// root.
TEST(TextTest, DirPartDropsTheLastComponent) {
  struct Case {
    Text p;
    Text want;
  } cases[] = {
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"ABC", ""},
      {"\\DIR", "\\"},
      {"C:\\A\\B", "C:\\A"},
      {"C:\\A\\", "C:\\A"},
      {"A\\B", "A"},
      {"C:\\B", "C:\\"},
      {"C:B", "C:"},
      {Text("AB") + '\0' + "C", Text("AB") + '\0'},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DirPart(c.p), c.want) << c.p;
}

// A text of 255 characters has no room for a backslash and comes back unchanged, so the result
// does not always end in a delimiter; 254 characters still gain one.
TEST(TextTest, EnsureTrailingBackslashAddsOneUnlessADelimiterEnds) {
  struct Case {
    Text p;
    Text want;
  } cases[] = {
      {"", ""},
      {"C:\\DOS", "C:\\DOS\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {Text("X") + '\0', Text("X") + '\0'},
      {Text(255, 'a'), Text(255, 'a')},
      {Text(254, 'a'), Text(254, 'a') + "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnsureTrailingBackslash(c.p), c.want) << c.p;
}

// Current directories of a few drives; the others cannot be reported.
class ExpandPathTest : public ::testing::Test {
 protected:
  // Stands in for the system's answer: drive 0 is first turned into `currentDrive`, and a drive
  // missing from `dirs` gives an empty text, the sign that it cannot report.
  Text Expand(const Text& p) {
    return ExpandPath(
        p,
        [this](int drive) {
          if (drive == 0) drive = currentDrive;
          auto it = dirs.find(drive);
          return it == dirs.end() ? Text() : it->second;
        },
        kBuiltIn);
  }
  int currentDrive = 3;
  // Keyed by drive number with 1 = A, so 3 is C, 17 is Q and 4 is D.
  std::map<int, Text> dirs = {{3, "C:\\X"}, {17, "Q:\\WORK"}, {4, "D:\\"}};
};

// For "q:sub" the letter gives drive 17, whose directory "Q:\WORK" is joined to "sub" with a
// backslash. "D:\" already ends in one, so "d:sub" gets no second. Components such as ".." are
// kept, not resolved.
TEST_F(ExpandPathTest, MakesPathsAbsoluteAgainstTheirDrive) {
  struct Case {
    Text p;
    Text want;
  } cases[] = {
      {"D:\\X", "D:\\X"},
      {"Z:\\NOWHERE", "Z:\\NOWHERE"},
      {"q:sub", "Q:\\WORK\\sub"},
      {"\\TOOLS", "C:\\TOOLS"},
      {"a\\..\\b", "C:\\X\\a\\..\\b"},
      {"C:", "C:\\X\\"},
      {"D:", "D:\\"},
      {"d:sub", "D:\\sub"},
      {"", "C:\\X\\"},
      {"r:", "R:\\"},  // a drive that cannot report stands at its root
      {"r:A\\B", "R:\\A\\B"},
      {"1:x", "C:\\X\\x"},  // not a letter: the current drive
      {"ab:c", "A:\\c"},    // the drive is the first character, wherever the colon is
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.p), c.want) << c.p;
}

TEST_F(ExpandPathTest, KeepsLongPathsWhole) {
  dirs[3] = "C:\\" + Text(100, 'd');
  // The result has 103 + 1 + 200 = 304 characters, beyond the 255 to which other helpers cut.
  EXPECT_EQ(Expand(Text(200, 'n')), dirs[3] + "\\" + Text(200, 'n'));
  EXPECT_EQ(Expand("C:" + Text(150, 'n')), dirs[3] + "\\" + Text(150, 'n'));
}

// The rows sit on the borders of the ranges: the neighbours of a and z, 127 and 128 where the
// table starts, and 165 and 166 where it ends. An image may be a plain letter: 130 becomes 69,
// which is "E".
TEST(TextTest, UpperCharUsesTheCaseMapForTheUpperHalf) {
  struct Case {
    int ch;
    int want;
  } cases[] = {{164, 165}, {130, 69},  {166, 166}, {'z', 'Z'}, {'a', 'A'}, {'{', '{'},
               {'`', '`'}, {'A', 'A'}, {127, 127}, {128, 128}, {135, 128}, {129, 154},
               {255, 255}, {0, 0},     {155, 155}, {159, 159}, {165, 165}, {152, 89}};
  for (const auto& c : cases) {
    EXPECT_EQ(UpperChar(static_cast<uint8_t>(c.ch), kBuiltIn), c.want) << c.ch;
  }
}

TEST(TextTest, BuiltInTableMatchesCodePage437Images) {
  // Listed backwards, from each image to the characters that share it; an image that is itself in
  // the table's range also maps to itself.
  const std::map<int, std::vector<int>> images = {{128, {128, 135}},
                                                  {154, {129, 154}},
                                                  {69, {130, 136, 137, 138}},
                                                  {65, {131, 133, 160}},
                                                  {142, {132, 142}},
                                                  {143, {134, 143}},
                                                  {73, {139, 140, 141, 161}},
                                                  {144, {144}},
                                                  {146, {145, 146}},
                                                  {79, {147, 149, 162}},
                                                  {153, {148, 153}},
                                                  {85, {150, 151, 163}},
                                                  {89, {152}},
                                                  {165, {164, 165}},
                                                  {155, {155}},
                                                  {156, {156}},
                                                  {157, {157}},
                                                  {158, {158}},
                                                  {159, {159}}};
  int covered = 0;
  for (const auto& [image, chars] : images) {
    for (int ch : chars) {
      EXPECT_EQ(kBuiltIn.image[ch - 128], image) << ch;
      ++covered;
    }
  }
  // The table has 38 entries, so a character left out of the list above shows up here.
  EXPECT_EQ(covered, 38);
}

TEST(TextTest, UpperTextFollowsAReplacedTable) {
  CaseMapTable identity;
  // `image` has no default values, so every entry must be set before the table is used. Here each
  // character maps to itself.
  for (int i = 0; i < 38; ++i) identity.image[i] = static_cast<uint8_t>(128 + i);
  Text s = Bytes({'a', 130, 164, 'z', 200});
  EXPECT_EQ(UpperText(s, kBuiltIn), Bytes({'A', 69, 165, 'Z', 200}));
  EXPECT_EQ(UpperText(s, identity), Bytes({'A', 130, 164, 'Z', 200}));
  EXPECT_EQ(UpperText("", kBuiltIn), "");
}

// The C library's case map of a UTF-8 locale, as the POSIX host installs it.
uint32_t LocaleUpper(uint32_t cp) {
  // towupper follows the LC_CTYPE in force at the time of the call, so the same function gives
  // different results under the locales the tests set.
  return static_cast<uint32_t>(std::towupper(static_cast<wint_t>(cp)));
}

// Sets LC_CTYPE for one test and restores it.
class CtypeLocale {
 public:
  // The current name is copied into a string before the locale is changed, because a later
  // setlocale call may overwrite the text it returned.
  explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    // setlocale returns null for a name it does not know and leaves the locale as it was; the test
    // then asks ok() and skips.
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(TextTest, UpperTextInAUtf8LocaleUpperCasesLettersThatKeepTheirLength) {
  CtypeLocale locale("C.UTF-8");
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  CaseMapTable map;
  // With images that change nothing, a changed byte above 127 can only come from `wideUpper`.
  for (int i = 0; i < 38; ++i) map.image[i] = static_cast<uint8_t>(128 + i);
  map.wideUpper = LocaleUpper;
  // In the first row C3 BC is U+00FC, whose upper form U+00DC is C3 9C, again two bytes. The lead
  // byte may change too: D1 80 becomes D0 A0. Literals are split where a following "b" or "B"
  // would be read as part of the hex escape.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"M\xC3\xBCller Akten", "M\xC3\x9CLLER AKTEN"},                // ü
      {"\xC3\xA5ngstr\xC3\xB6m", "\xC3\x85NGSTR\xC3\x96M"},          // å ö
      {"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82\xD1\x8B",   // проекты
       "\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x95\xD0\x9A\xD0\xA2\xD0\xAB"},  // ПРОЕКТЫ
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},      // αβγ
      {"\xC4\xB1", "\xC4\xB1"},          // dotless i: its upper form I has one byte
      {"\xE2\xB1\xA5", "\xE2\xB1\xA5"},  // U+2C65: its upper form has two bytes
      {"\xC3\x9F", "\xC3\x9F"},          // sharp s has no one-character upper form
      {"a\xC3", "A\xC3"},                // a sequence cut short stays
      {"\xC0\xAF"
       "b",
       "\xC0\xAF"
       "B"},                               // an overlong form stays
      {"\xED\xA0\x80z", "\xED\xA0\x80Z"},  // a surrogate stays
      {"\xFF\xFEq", "\xFF\xFEQ"},
  };
  for (const Case& c : cases) {
    Text upper = UpperText(c.in, map);
    EXPECT_EQ(upper, c.out) << c.in;
    EXPECT_EQ(upper.size(), std::string_view(c.in).size());
  }
  // Keys keep the single-byte rule whatever the locale.
  EXPECT_EQ(UpperSingleByteText("M\xC3\xBCller", map), "M\xC3\xBCLLER");
}

TEST(TextTest, UpperTextWithoutAWideMapKeepsBytesAbove127) {
  // The "C" locale exists on every host, so ok() need not be asked.
  CtypeLocale locale("C");
  CaseMapTable identity;
  for (int i = 0; i < 38; ++i) identity.image[i] = static_cast<uint8_t>(128 + i);
  EXPECT_EQ(UpperText("M\xC3\xBCller \xD1\x8F", identity), "M\xC3\xBCLLER \xD1\x8F");
  // The wide map of the C locale changes no letter above 127 either.
  identity.wideUpper = LocaleUpper;
  EXPECT_EQ(UpperText("M\xC3\xBCller \xD1\x8F", identity), "M\xC3\xBCLLER \xD1\x8F");
}

// The expected codes fit a rule where the first character is kept in upper case and a digit is
// dropped when it equals the last character written. So "PFISTER" keeps the 1 of F after "P" and
// gives P123, while "1bf" drops both 1s and gives 1000. Vowels do not separate equal digits: in
// "TYMCZAK" C, Z and K leave a single 2, giving T520.
TEST(TextTest, SoundexCodeFollowsThisVariant) {
  struct Case {
    Text s;
    const char* want;
  } cases[] = {
      {"a", "A000"},
      {"lee", "L000"},
      {"1st", "1230"},
      {"Ashcraft", "A261"},
      {"PFISTER", "P123"},
      {"TYMCZAK", "T520"},
      {"ROBERT", "R163"},
      {"RUPERT", "R163"},
      {"", "0000"},
      {"bb", "B100"},
      {"Tymczak", "T520"},
      {"washington", "W252"},
      {Bytes({164, 'b'}),
       "\xa5"
       "100"},
      {"b" + Bytes({200}) + "p", "B100"},
      {"1bf", "1000"},
      {"11", "1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundexCode(c.s, kBuiltIn), c.want) << c.s;
}

}  // namespace
}  // namespace zev
