// The short alias algorithm is part of the database format: these vectors
// fix it. A change that breaks them makes stored ShortPath fields unusable.
#include "platform/dos/short_alias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

namespace zev::platform {
namespace {

TEST(ShortAliasTest, GeneratedAliasesMatchTheFixedVectors) {
  struct Case {
    const char* name;
    unsigned attempt;
    const char* alias;
  } cases[] = {
      {"Program Files", 0, "PROG~PC0"},
      {"Program Files", 1, "PROG~BIR"},
      {"Accessories", 0, "ACCE~E6E"},
      {"My Documents", 0, "MYDO~VKV"},
      {"readme.txt", 0, "READ~QSP.TXT"},
      {"README.TXT", 0, "READ~TMN.TXT"},  // the hash sees the bytes as they are
      {".profile", 0, "PROF~LQE"},        // leading dots are no extension
      {"archive.tar.gz", 0, "ARCH~IIO.GZ"},
      {"a b.c d", 0, "AB~BBN.CD"},
      {"name.toolongext", 0, "NAME~UQF.TOO"},
      {"x", 0, "X~VKA"},
      {"\xc3\xa9t\xc3\xa9", 0, "T~SRT"},  // UTF-8 bytes are never cut into the alias
      {"~tilde", 0, "TILD~O72"},
      {"abc~1", 0, "ABC1~EBC"},
      {"a.b.c", 0, "AB~3KT.C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeneratedAlias(c.name, c.attempt), c.alias) << c.name << " " << c.attempt;
    EXPECT_TRUE(IsValid83(GeneratedAlias(c.name, c.attempt))) << c.name;
  }
}

TEST(ShortAliasTest, ValidEightThreeNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"README.TXT", true}, {"A", true},          {"ABCDEFGH.IJK", true}, {"{}~!#$%&.'()", true},
      {"\x82TE", true},     {"ABCDEFGHI", false}, {"A.BCDE", false},      {"A.", false},
      {".A", false},        {"A.B.C", false},     {"readme", false},      {"A B", false},
      {"A+B", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValid83(c.name), c.valid) << c.name;
}

TEST(ShortAliasTest, ListableNamesExcludeDotsSeparatorsAndControls) {
  struct Case {
    const char* name;
    bool listable;
  } cases[] = {{"a", true},     {".hidden", true}, {"a b", true},   {"\xc3\xa9", true},
               {".", false},    {"..", false},     {"...", false},  {"", false},
               {"a\\b", false}, {"a:b", false},    {"a\tb", false}, {"a\x7f", false}};
  for (const Case& c : cases) EXPECT_EQ(IsListableName(c.name), c.listable) << c.name;
}

TEST(ShortAliasTest, DirectoryAliasesAreUniqueCaseBlind) {
  struct Case {
    std::vector<Text> names;  // in byte order
    std::vector<Text> aliases;
  } cases[] = {
      // A unique valid 8.3 name (in any case) is its own alias.
      {{"README.TXT", "bin", "x.y"}, {"README.TXT", "BIN", "X.Y"}},
      // Case twins share an upper-case form, so neither is its own alias.
      {{"FOO", "Foo", "foo"}, {"FOO~C3J", "FOO~BK3", "FOO~H9B"}},
      // A generated alias never equals another entry's name: the next attempt.
      {{"PROG~PC0", "Program Files"}, {"PROG~PC0", "PROG~BIR"}},
      {{"prog~pc0", "Program Files"}, {"PROG~PC0", "PROG~BIR"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortAliases(c.names), c.aliases) << c.names[0];
}

TEST(ShortAliasTest, TheFileSystemsOwnShortNamesAreTakenWhereValid) {
  struct Case {
    std::vector<Text> names;  // in byte order
    std::vector<Text> hostShortNames;
    std::vector<Text> aliases;
  } cases[] = {
      // The volume's 8.3 names, upper-cased.
      {{"My Documents", "Program Files"}, {"MYDOCU~1", "progra~1"}, {"MYDOCU~1", "PROGRA~1"}},
      // One that is no valid 8.3 name falls back to the alias rule.
      {{"Program Files"}, {"PRO GRAM"}, {"PROG~PC0"}},
      {{"Program Files"}, {"PROGRAMFI~1"}, {"PROG~PC0"}},
      {{"Program Files"}, {"A.B.C"}, {"PROG~PC0"}},
      // A name that is a valid 8.3 name stays its own short form.
      {{"readme.txt"}, {"README~1.TXT"}, {"README.TXT"}},
      // A short name that is a sibling's name, or an earlier sibling's short
      // name, is not taken: the alias rule gives one.
      {{"PROGRA~1", "Program Files"}, {"", "PROGRA~1"}, {"PROGRA~1", "PROG~PC0"}},
      {{"Program Files", "Program Files (x86)"},
       {"PROGRA~1", "progra~1"},
       {"PROGRA~1", GeneratedAlias("Program Files (x86)")}},
      // No generated alias equals a sibling's real short name, whichever
      // comes first in byte order: the next attempt.
      {{"Program Files", "zz long name"}, {"", "PROG~PC0"}, {"PROG~BIR", "PROG~PC0"}},
      // Case twins are no short forms of themselves; the volume's names
      // tell them apart.
      {{"FOO", "foo"}, {"FOO~1", "FOO~2"}, {"FOO~1", "FOO~2"}},
      {{"FOO", "foo"}, {"", ""}, {"FOO~C3J", "FOO~H9B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortAliases(c.names, c.hostShortNames), c.aliases) << c.names[0];
  }
}

TEST(ShortAliasTest, CollidingHashesAreResolvedInByteOrder) {
  // Find two names whose first aliases collide, then check the later one
  // moves on to its next attempt and the earlier one keeps its alias.
  std::vector<Text> names;
  std::unordered_map<Text, Text> seen;
  for (int i = 0; names.empty(); ++i) {
    Text name = "long name " + std::to_string(i);
    Text alias = GeneratedAlias(name);
    auto [it, fresh] = seen.emplace(alias, name);
    if (!fresh) names = {it->second, name};
  }
  std::sort(names.begin(), names.end());
  std::vector<Text> aliases = ShortAliases(names);
  EXPECT_EQ(aliases[0], GeneratedAlias(names[0]));
  EXPECT_NE(aliases[1], aliases[0]);
  EXPECT_EQ(aliases[1], GeneratedAlias(names[1], 1));
}

TEST(ShortAliasTest, AliasesOfLaterLevelsMatchTheFixedVectors) {
  struct Case {
    const char* name;
    unsigned level;
    uint64_t attempt;
    const char* alias;
  } cases[] = {
      {"cur-0.host", 0, 0, "CUR-~74I.HOS"},
      {"cur-0.host", 1, 0, "CUR~C7AR.HOS"},
      {"cur-0.host", 1, 1, "CUR~0LUT.HOS"},
      {"cur-0.host", 2, 0, "CU~NR4FG.HOS"},
      {"cur-0.host", 3, 0, "C~LNBLGR.HOS"},
      {"cur-0.host", 4, 0, "~BTAST03.HOS"},
      {"cur-0.host", 9, 0, "~BTAST03.HOS"},  // beyond the last level: the last
      {"x", 1, 0, "X~2JPK"},                 // a short prefix is kept while it fits
      {"x", 3, 0, "X~TM4HQQ"},
      {"x", 4, 0, "~5J0A5LV"},
  };
  for (const Case& c : cases) {
    Text alias = GeneratedAliasAt(c.name, c.level, c.attempt);
    EXPECT_EQ(alias, c.alias) << c.name << " " << c.level << " " << c.attempt;
    EXPECT_TRUE(IsValid83(alias)) << alias;
  }
  EXPECT_EQ(GeneratedAliasAt("Program Files", 0, 1), GeneratedAlias("Program Files", 1));
}

// Names that are not valid 8.3 names and share their readable prefix and
// extension ("cur-N.host"), in byte order.
std::vector<Text> SharedPrefixNames(int count) {
  std::vector<Text> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back("cur-" + std::to_string(i) + ".host");
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectDistinctValidAliases(const std::vector<Text>& names, const std::vector<Text>& aliases) {
  ASSERT_EQ(aliases.size(), names.size());
  std::unordered_map<Text, size_t> seen;
  for (size_t i = 0; i < names.size(); ++i) seen.emplace(AsciiUpper(names[i]), i);
  size_t clashes = 0;
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (!IsValid83(aliases[i])) ADD_FAILURE() << aliases[i] << " of " << names[i];
    auto [it, fresh] = seen.emplace(aliases[i], i);
    if (!fresh && it->second != i) ++clashes;
  }
  EXPECT_EQ(clashes, 0u);
}

TEST(ShortAliasTest, AFullPrefixPassesItsLastNamesToTheNextLevel) {
  // 32,768 siblings use every alias CUR-~???.HOS; the 32,769th gets one of
  // CUR~????.HOS, and the first 32,768 keep the aliases they had alone.
  std::vector<Text> names = SharedPrefixNames(32769);
  std::vector<Text> aliases = ShortAliases(names);
  ExpectDistinctValidAliases(names, aliases);
  std::vector<Text> first(names.begin(), names.end() - 1);
  std::vector<Text> alone = ShortAliases(first);
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), aliases.begin()));
  size_t atLevelOne = 0;
  for (const Text& alias : aliases) {
    if (alias.rfind("CUR-~", 0) == 0) continue;
    ++atLevelOne;
    EXPECT_EQ(alias.size(), 12u) << alias;
    EXPECT_EQ(alias.rfind("CUR~", 0), 0u) << alias;
  }
  EXPECT_EQ(atLevelOne, 1u);
  EXPECT_EQ(aliases.back(), "CUR~7V2G.HOS");
}

TEST(ShortAliasTest, FortyThousandSiblingsSharingAPrefixGetDistinctAliases) {
  std::vector<Text> names = SharedPrefixNames(40000);
  ExpectDistinctValidAliases(names, ShortAliases(names));
}

TEST(ShortAliasTest, NamesThatFillAPrefixThemselvesPassTheOthersOn) {
  // Every alias of the group CUR-~???.HOS is already a sibling's own name.
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::vector<Text> names;
  for (int i = 0; i < 32768; ++i) {
    Text name = "CUR-~";
    for (int k = 0; k < 3; ++k) name += kDigits[(i >> (5 * k)) & 31];
    names.push_back(name + ".HOS");
  }
  names.push_back("cur-x.host");
  names.push_back("cur-y.HOST");
  std::sort(names.begin(), names.end());
  std::vector<Text> aliases = ShortAliases(names);
  ExpectDistinctValidAliases(names, aliases);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].rfind("cur-", 0) == 0) {
      EXPECT_EQ(aliases[i], GeneratedAliasAt(names[i], 1, 0)) << names[i];
    } else {
      EXPECT_EQ(aliases[i], names[i]);
    }
  }
}

}  // namespace
}  // namespace zev::platform
