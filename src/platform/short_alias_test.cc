// The short alias algorithm is part of the database format: these vectors
// fix it. A change that breaks them makes stored ShortPath fields unusable.
#include "platform/short_alias.h"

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

}  // namespace
}  // namespace zev::platform
