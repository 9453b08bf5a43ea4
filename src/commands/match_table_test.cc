/*
 * Drives the table through its public methods, from empty through partly filled and full to
 * cleared, each test on a table of its own. Positions are 1-based throughout, and most tests end
 * with CheckInvariants, which also looks at the slots not in use.
 */
#include "commands/match_table.h"

#include <gtest/gtest.h>

namespace zev {
namespace {

TEST(MatchTableTest, StartsEmptyWithEveryEntryMinusOne) {
  MatchTable t;
  EXPECT_EQ(t.MatchCount(), 0);
  EXPECT_EQ(t.ExactMatchCount(), 0);
  EXPECT_EQ(t.ExactMatchIndex(), -1);
  for (int i = 1; i <= MatchTable::kMatchTableSize; ++i) {
    ASSERT_EQ(t.RecordAt(i), -1) << i;
    ASSERT_FALSE(t.IsExact(i)) << i;
  }
  EXPECT_TRUE(t.CheckInvariants());
}

TEST(MatchTableTest, EntriesKeepTheOrderFoundAndExactIndexIsTheLastMarked) {
  MatchTable t;
  ASSERT_TRUE(t.Enter(7, false));
  ASSERT_TRUE(t.Enter(3, true));
  ASSERT_TRUE(t.Enter(9, false));
  ASSERT_TRUE(t.Enter(5, true));
  ASSERT_TRUE(t.Enter(11, false));
  EXPECT_EQ(t.MatchCount(), 5);
  EXPECT_EQ(t.ExactMatchCount(), 2);
  // Marks sit at positions 2 and 4; the later one replaces the earlier, and the result is a
  // position, not the record number 5.
  EXPECT_EQ(t.ExactMatchIndex(), 4);
  const int refs[] = {7, 3, 9, 5, 11};
  const bool exact[] = {false, true, false, true, false};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.RecordAt(i), refs[i - 1]);
    EXPECT_EQ(t.IsExact(i), exact[i - 1]);
  }
  EXPECT_EQ(t.RecordAt(6), -1);
  EXPECT_TRUE(t.CheckInvariants());
}

// A record number at or above the old marking offset must neither look like
// an exact match nor lose its value.
TEST(MatchTableTest, LargeRecordNumbersAreNotTakenForExactMatches) {
  MatchTable t;
  const RecordRef big[] = {499999, 500000, 500001, 1000000, 2147483647};
  for (RecordRef r : big) ASSERT_TRUE(t.Enter(r, false));
  // 500000 now stands unmarked at position 2 and marked at position 6, so the number alone cannot
  // tell the two apart.
  ASSERT_TRUE(t.Enter(500000, true));
  EXPECT_EQ(t.ExactMatchCount(), 1);
  EXPECT_EQ(t.ExactMatchIndex(), 6);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.RecordAt(i), big[i - 1]);
    EXPECT_FALSE(t.IsExact(i));
  }
  EXPECT_EQ(t.RecordAt(6), 500000);
  EXPECT_TRUE(t.IsExact(6));
}

TEST(MatchTableTest, TheThousandAndFirstEntryIsRefusedAndChangesNothing) {
  MatchTable t;
  for (int i = 1; i <= MatchTable::kMatchTableSize; ++i) {
    ASSERT_TRUE(t.Enter(i, i == 1000));
  }
  EXPECT_TRUE(t.Full());
  // Passed as exact on purpose: a refusal that still counted it would give 2 marks and index 1001.
  EXPECT_FALSE(t.Enter(5000, true));
  EXPECT_EQ(t.MatchCount(), 1000);
  EXPECT_EQ(t.ExactMatchCount(), 1);
  EXPECT_EQ(t.ExactMatchIndex(), 1000);
  EXPECT_EQ(t.RecordAt(1000), 1000);
  // Position 1001 lies outside the array, so this -1 comes from the range check, not from a stored
  // entry.
  EXPECT_EQ(t.RecordAt(1001), -1);
  EXPECT_TRUE(t.CheckInvariants());
}

TEST(MatchTableTest, ClearEmptiesAFilledTable) {
  MatchTable t;
  // One marked entry moves both exact-match fields off their starting values, so Clear has to
  // reset them too.
  t.Enter(4, true);
  t.Enter(8, false);
  t.Clear();
  EXPECT_EQ(t.MatchCount(), 0);
  EXPECT_EQ(t.ExactMatchCount(), 0);
  EXPECT_EQ(t.ExactMatchIndex(), -1);
  EXPECT_EQ(t.RecordAt(1), -1);
  EXPECT_FALSE(t.IsExact(1));
  EXPECT_TRUE(t.CheckInvariants());
}

}  // namespace
}  // namespace zev
