// The program's own shell-pattern matcher against the C library's fnmatch,
// on random patterns and texts over the bytes that make patterns hard.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/shell_pattern.h"

namespace zev {
namespace {

std::string Random(std::mt19937& random, std::string_view alphabet, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (size_t n = length(random); n > 0; --n) s += alphabet[pick(random)];
  return s;
}

void ExpectAgreement(ShellPatternRules rules, int flags, std::string_view textAlphabet) {
  std::mt19937 random(20);
  const std::string_view patternAlphabet = "ab*?[]!^-\\/.";
  int disagreements = 0;
  int matches = 0;
  for (int i = 0; i < 400000 && disagreements < 10; ++i) {
    const std::string pattern = Random(random, patternAlphabet, 8);
    // Half the texts are the pattern itself with a few bytes changed, so
    // that matches are common and brackets meet their own bytes.
    std::string text = Random(random, textAlphabet, 6);
    if (i % 2 == 0) {
      text = pattern;
      for (int edits = static_cast<int>(random() % 3); edits > 0 && !text.empty(); --edits) {
        text[random() % text.size()] = textAlphabet[random() % textAlphabet.size()];
      }
    }
    const bool expected = fnmatch(pattern.c_str(), text.c_str(), flags) == 0;
    matches += expected ? 1 : 0;
    if (MatchesShellPattern(pattern, text, rules) != expected) {
      ++disagreements;
      ADD_FAILURE() << "pattern \"" << pattern << "\", text \"" << text << "\": fnmatch says "
                    << (expected ? "match" : "no match");
    }
  }
  // Both answers are well represented.
  EXPECT_GT(matches, 40000);
  EXPECT_LT(matches, 360000);
}

TEST(ShellPatternPosixTest, AgreesWithFnmatchWithoutFlags) {
  ExpectAgreement(kPosixPatternRules, 0, "ab[]!^-\\/.*?");
}

TEST(ShellPatternPosixTest, TheWindowsRulesAgreeWithFnmatchCaseFoldNoEscape) {
  ExpectAgreement(kWindowsPatternRules, FNM_CASEFOLD | FNM_NOESCAPE, "abAB[]!^-\\/.*?");
}

}  // namespace
}  // namespace zev
