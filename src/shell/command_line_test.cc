/*
 * Checks that counting, fetching and rebuilding a command tail agree with one another. One table
 * gives tails with the arguments they must split into, another gives arguments with the tail they
 * must become, and a third sends arguments through BuildCommandTail and back. Tails are written as
 * patterns that Tail turns into real characters, so blanks and quotes stay visible in the tables
 * and in failure messages.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zev {
namespace {

// Writes a tail as the cases do: _ for a blank, Q for a double quote, T for
// a tab.
Text Tail(std::string_view pattern) {
  Text t;
  for (char ch : pattern) {
    t += ch == '_' ? ' ' : ch == 'Q' ? '"' : ch == 'T' ? '\t' : ch;
  }
  return t;
}

struct TokenCase {
  const char* tail;
  std::vector<std::string> args;
};

// In _abQc_dQe the quote at position 4 ends ab at once, the blank at 6 is inside quotes and kept,
// and the quote at 8 ends c d, so e needs no blank before it. In _Q the scan's own carriage return
// falls right after the opening quote and counts one empty argument.
const TokenCase kTokenCases[] = {
    {"", {}},
    {"_", {}},
    {"___", {}},
    {"_CD_tools", {"CD", "tools"}},
    {"_CD_QProgram_FilesQ", {"CD", "Program Files"}},
    {"_CD__Q__Q", {"CD", "  "}},
    {"_QQ", {""}},
    {"/?", {"/?"}},
    {"_Qabc", {"abc"}},
    {"_abQc_dQe", {"ab", "c d", "e"}},
    {"_QxQy", {"x", "y"}},
    {"_xQ_yQ", {"x", " y"}},
    {"_aTb", {"a\tb"}},
    {"___a___b___", {"a", "b"}},
    {"_Q", {""}},
    {"_QQx", {"", "x"}},
    {"_QQQQ", {"", ""}},
    {"_Q_", {" "}},
    {"_a_Q_b", {"a", " b"}},
    {"_QaQQbQ", {"a", "b"}},
};

TEST(CommandLineTest, TokenizerCasesHold) {
  for (const auto& c : kTokenCases) {
    const Text tail = Tail(c.tail);
    ASSERT_EQ(CountArguments(tail), c.args.size()) << c.tail;
    for (size_t k = 0; k < c.args.size(); ++k) {
      EXPECT_EQ(ArgumentOf(tail, static_cast<uint16_t>(k + 1)), c.args[k])
          << c.tail << " argument " << k + 1;
    }
    EXPECT_EQ(ArgumentOf(tail, static_cast<uint16_t>(c.args.size() + 1)), "") << c.tail;
    // The largest k the type holds, far beyond the count, still gives the empty text.
    EXPECT_EQ(ArgumentOf(tail, 65535), "") << c.tail;
  }
}

TEST(CommandLineTest, ArgumentZeroIsTheProgramPath) {
  CommandLine line(Tail("_CD_x"), [] { return Text("C:\\TOOLS\\ZEV.EXE"); });
  EXPECT_EQ(line.ArgumentText(0), "C:\\TOOLS\\ZEV.EXE");
  EXPECT_EQ(line.ArgumentCount(), 2);
  EXPECT_EQ(line.ArgumentText(2), "x");
  EXPECT_EQ(line.ArgumentText(3), "");
}

TEST(CommandLineTest, RebuiltTailQuotesEmptyAndBlankArguments) {
  struct Case {
    std::vector<Text> args;
    const char* tail;
  } cases[] = {
      {{}, ""},
      {{"CD", "tools"}, "_CD_tools"},
      {{"CD", "Program Files"}, "_CD_QProgram_FilesQ"},
      {{""}, "_QQ"},
      {{"a\tb"}, "_aTb"},
      {{"cd", "  "}, "_cd_Q__Q"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildCommandTail(c.args), Tail(c.tail)) << c.tail;
}

// What the process was given comes back argument by argument.
TEST(CommandLineTest, RebuiltTailSplitsIntoTheSameArguments) {
  // The carriage return in x\ry survives because the rebuilt tail quotes it; bare, it would
  // separate x from y.
  const std::vector<std::vector<Text>> cases = {{"CD", "Program Files"},
                                                {"", "x", ""},
                                                {"md", "a b  c", "/?"},
                                                {"x\ry"},
                                                {"a\tb", " lead", "trail "}};
  for (const auto& args : cases) {
    const Text tail = BuildCommandTail(args);
    ASSERT_EQ(CountArguments(tail), args.size()) << tail;
    for (size_t k = 0; k < args.size(); ++k) {
      EXPECT_EQ(ArgumentOf(tail, static_cast<uint16_t>(k + 1)), args[k]) << tail;
    }
  }
}

TEST(CommandLineTest, RebuiltTailIsNotCut) {
  const Text tail = BuildCommandTail({Text(200, 'x')});
  // One leading blank and 200 letters.
  EXPECT_EQ(tail.size(), 201u);
}

}  // namespace
}  // namespace zev
