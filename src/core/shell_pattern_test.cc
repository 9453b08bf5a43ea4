#include "core/shell_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace zev {
namespace {

TEST(ShellPatternTest, MatchesAsFnmatchWithoutFlags) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "abC", false},  // case-sensitive
      {"abc", "ab", false},
      {"*", "", true},
      {"*", "a/b/.c", true},  // '*' crosses '/' and takes a leading '.'
      {"a*c", "ac", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbcd", false},
      {"*.tmp", "x/y.tmp", true},
      {"?", "/", true},
      {"?", "", false},
      {"??", "a", false},
      {"*?", "", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*ab", "aab", true},
      {"*aab", "aaab", true},
      // Escapes.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\a", "a", true},
      {"a\\", "a\\", false},  // a trailing backslash never matches
      {"a\\", "a", false},
      {"*\\", "x\\", false},
      // Bracket expressions.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]", "-", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},  // '^' negates as '!' does
      {"[]]", "]", true},     // ']' first is a member
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[]-a]", "^", true},  // the range ']'..'a'
      {"[a-]", "-", true},   // a '-' last is a member
      {"[-a]", "-", true},
      {"[c-a]", "b", false},  // an empty range
      {"[\\]]", "]", true},
      {"[\\-]", "-", true},
      {"[a\\-c]", "b", false},
      {"[a-\\c]", "b", true},
      {"[[.a.]]", "a", true},
      {"[[.a.]-c]", "b", true},
      {"[a-[.c.]]", "b", true},
      {"[[.ab.]]", "a", false},  // a collating symbol of two bytes fails
      {"[[=a=]]", "a", true},
      {"[[:digit:]]", "7", true},
      {"[[:digit:]]", "x", false},
      {"[[:alpha:][:digit:]]", "x", true},
      {"[[:nothing:]]", "x", false},  // an unknown class fails
      {"[/]", "/", true},
      {"a[", "a[", true},  // no closing ']': the '[' is an ordinary byte
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"[[", "[[", true},
      {"[[a", "[[a", true},
      {"[[\\", "[[\\", false},    // ...but a broken escape in it fails
      {"[a[.b", "[a[.b", false},  // ...and so does an open collating symbol
      {"*[", "x[", true},
      // Bytes of UTF-8 are single bytes to the matcher.
      {"\xC3\xA9", "\xC3\xA9", true},
      {"?", "\xC3\xA9", false},
      {"??", "\xC3\xA9", true},
      {"[\x80-\xFF]", "\xC3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesShellPattern(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

TEST(ShellPatternTest, TheWindowsRulesAreCaseBlindAndTakeBackslashAsAByte) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"node_modules", "Node_Modules", true},
      {"*\\.GIT", "C:\\src\\p\\.git", true},
      {"c:\\src\\*", "C:\\SRC\\x\\y", true},
      {"c:\\src\\*", "C:\\SRCX\\y", false},
      {"[A-C]x", "bX", true},
      {"[!a-c]", "B", false},
      {"a\\", "A\\", true},
      {"\\*", "\\x", true},
      {"\xC3\xA9", "\xC3\x89", false},  // beyond ASCII bytes are compared as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesShellPattern(c.pattern, c.text, kWindowsPatternRules), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

TEST(ShellPatternTest, PatternAndTextEndAtTheirFirstNul) {
  EXPECT_TRUE(MatchesShellPattern(std::string_view("ab\0cd", 5), "ab"));
  EXPECT_TRUE(MatchesShellPattern("ab", std::string_view("ab\0cd", 5)));
}

// Stars before a stretch that never matches would make a matcher that tries
// every way of sharing the text among them take exponential time; this one
// compares each pattern element with each text byte at most once per byte.
TEST(ShellPatternTest, ManyStarsCostAtMostTextTimesPattern) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(10000, 'a');
  uint64_t steps = 0;
  EXPECT_FALSE(MatchesShellPattern(pattern, text, kPosixPatternRules, &steps));
  EXPECT_GT(steps, 0U);
  EXPECT_LE(steps, (text.size() + 1) * (pattern.size() + 1));
  EXPECT_TRUE(MatchesShellPattern(pattern, text + "b", kPosixPatternRules, &steps));
  EXPECT_LE(steps, (text.size() + 2) * (pattern.size() + 1));
}

}  // namespace
}  // namespace zev
