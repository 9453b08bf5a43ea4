// The error table: built DOS texts, listed texts, shared texts, the empty
// text of unlisted numbers, the user's line, and the DOS code mapping.
#include "isam/errors.h"

#include <gtest/gtest.h>

namespace zev::isam {
namespace {

// Takes both ends of the computed band, 9500 and 9899, so a shifted bound shows up as a missing
// text.
TEST(ErrorTextTest, DosCodesAreBuiltFromTheNumber) {
  EXPECT_EQ(ErrorText(9500), "DOS error code <0>");
  EXPECT_EQ(ErrorText(9503), "DOS error code <3>");
  EXPECT_EQ(ErrorText(9899), "DOS error code <399>");
}

// Texts are spelled out here, not taken from the table, so a change to a listed one fails. The
// cases include the first row, the last row, and 10323, the upper end of a two-number row.
TEST(ErrorTextTest, ListedNumbersHaveTheirTexts) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {9900, "Invalid path name"},
      {9903, "File not found"},
      {10000, "Page buffer is smaller than MaxHeight"},
      {10010, "File defect, that can be corrected by reindexing"},
      {10020, "Record length less than 22 or more than 2147483647 bytes"},
      {10070, "File read error"},
      {10140, "Access not possible, undefined error"},
      {10170, "Consistency of Fileblock endangered"},
      {10200, "No matching key found"},
      {10230, "Cannot add duplicate key"},
      {10250, "No larger key found"},
      {10323, "Close of Fileblock not possible because of a non-removeable lock"},
      {10360, "No repair during open, because theFileblock is not exclusively used"},
      {10445, "Invalid Fileblock"},
      {10455, "Initialization not yet done"},
      {10480, "Fileblock cannot be opened in net mode"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
}

// Mixes two ways of sharing: 10001 and 10009 lie in one row, while 10240 and 10250 are separate
// rows with equal text.
TEST(ErrorTextTest, RangesAndPairsShareOneText) {
  EXPECT_EQ(ErrorText(10001), ErrorText(10009));
  // Comparing two lookups would also pass if both were empty, so a number from inside the range is
  // checked against its literal text.
  EXPECT_EQ(ErrorText(10005), "Serious I/O error occurred while in save mode");
  EXPECT_EQ(ErrorText(10240), ErrorText(10250));
  EXPECT_EQ(ErrorText(10245), ErrorText(10260));
  EXPECT_EQ(ErrorText(10255), ErrorText(10265));
  EXPECT_EQ(ErrorText(10280), ErrorText(10285));
  EXPECT_EQ(ErrorText(10340), ErrorText(10342));
  EXPECT_EQ(ErrorText(10341), "Fileblock unlock attempt failed");
}

// Covers each way a lookup can miss: below the first row (9499, -1), in a gap between rows (9902,
// 10011, 10343) and past the last row (10481, 32767).
TEST(ErrorTextTest, UnlistedNumbersHaveTheEmptyText) {
  for (int n : {0, -1, 9499, 9902, 9905, 9906, 9907, 9909, 10011, 10343, 10481, 32767}) {
    EXPECT_EQ(ErrorText(n), "") << n;
  }
  EXPECT_EQ(ErrorLine(10011), "Btree error 10011 : ");
  EXPECT_EQ(ErrorLine(-5), "Btree error -5 : ");
  EXPECT_EQ(ErrorLine(10230), "Btree error 10230 : Cannot add duplicate key");
}

// Codes and results are written as plain numbers, so changing the value of a constant fails here
// too. Several codes appear under two operations to pin where the mapping differs: 12 gives 9908
// for an open but 10140 for a create, and 17 gives 9900 for a rename but 10140 for a delete.
TEST(MapDosErrorTest, EachOperationMapsItsCodes) {
  using platform::DosCode;
  struct Case {
    FileOperation op;
    DosCode code;
    int16_t expect;
  };
  const Case cases[] = {
      {FileOperation::kOpen, 2, 9903},      {FileOperation::kOpen, 3, 9900},
      {FileOperation::kCreate, 3, 9900},    {FileOperation::kOpen, 4, 9901},
      {FileOperation::kCreate, 4, 9901},    {FileOperation::kOpen, 12, 9908},
      {FileOperation::kCreate, 12, 10140},  {FileOperation::kCreate, 2, 10140},
      {FileOperation::kReadWrite, 6, 9904}, {FileOperation::kClose, 6, 9904},
      {FileOperation::kDelete, 2, 9903},    {FileOperation::kRename, 2, 9903},
      {FileOperation::kDelete, 3, 9900},    {FileOperation::kRename, 17, 9900},
      {FileOperation::kDelete, 17, 10140},  {FileOperation::kOpen, 32, 10140},
      {FileOperation::kOpen, 5, 10140},     {FileOperation::kReadWrite, 21, 10110},
      {FileOperation::kOpen, 21, 10110},    {FileOperation::kReadWrite, 5, 10140},
  };
  for (const Case& c : cases) {
    // A scoped enum does not convert to int by itself, so the cast lets a failing row print its
    // operation.
    EXPECT_EQ(MapDosError(c.op, c.code), c.expect) << static_cast<int>(c.op) << " code " << c.code;
  }
}

}  // namespace
}  // namespace zev::isam
