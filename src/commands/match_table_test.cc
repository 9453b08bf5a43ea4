/*
 * Checks the table of matched records through its public calls: entries go in with Enter, marked
 * partial or exact, and are read back by 1-based position. Each test builds its own table, so no
 * state passes between tests. The cases go from an empty table through a part-filled one to the
 * limit, where partial and exact entries are treated differently, and end with clearing. Most
 * finish with the table's own CheckInvariants, so that internal damage shows even when the values
 * read back are right.
 */
#include "commands/match_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
  // Position 4 holds record 5, the later of the two exact entries; the partial record 11 entered
  // after it does not move the index.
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
  // Record 500000 is now in the table twice, partial at position 2 and exact at position 6, so
  // only the mark tells them apart.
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

TEST(MatchTableTest, APartialEntryBeyondTheLimitIsRefusedAndChangesNothing) {
  MatchTable t;
  for (int i = 1; i <= MatchTable::kMatchTableSize; ++i) {
    ASSERT_TRUE(t.Enter(i, i == 1000));
  }
  EXPECT_TRUE(t.Full());
  EXPECT_FALSE(t.Enter(5000, false));
  EXPECT_EQ(t.MatchCount(), 1000);
  EXPECT_EQ(t.ExactMatchCount(), 1);
  EXPECT_EQ(t.ExactMatchIndex(), 1000);
  EXPECT_EQ(t.RecordAt(1000), 1000);
  // One position past the capacity reads as -1, just as an unused position does.
  EXPECT_EQ(t.RecordAt(1001), -1);
  EXPECT_TRUE(t.CheckInvariants());
}

// A full table gives its last partial entry up for an exact match: the
// entries after it move up one place, the match is appended, and the table
// keeps the order entered.
TEST(MatchTableTest, AnExactMatchBeyondTheLimitTakesThePlaceOfTheLastPartialEntry) {
  struct Case {
    const char* what;
    std::vector<int> exactAt;  // positions (1-based) of the exact entries of the full table
    int removed;               // the record given up (records are their positions)
  };
  const Case cases[] = {
      {"no exact entry: the last goes", {}, 1000},
      {"exact entries at the end: the partial before them goes", {999, 1000}, 998},
      {"an exact entry in the middle stays", {500}, 1000},
      {"exact entries first and last", {1, 2, 1000}, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchTable t;
    for (int i = 1; i <= MatchTable::kMatchTableSize; ++i) {
      bool exact = std::find(c.exactAt.begin(), c.exactAt.end(), i) != c.exactAt.end();
      ASSERT_TRUE(t.Enter(i, exact));
    }
    ASSERT_TRUE(t.Enter(5000, true));
    EXPECT_EQ(t.MatchCount(), 1000);
    // The entry given up is partial, so no exact one is lost and the count grows by one.
    EXPECT_EQ(t.ExactMatchCount(), c.exactAt.size() + 1);
    EXPECT_EQ(t.ExactMatchIndex(), 1000);
    EXPECT_EQ(t.RecordAt(1000), 5000);
    EXPECT_TRUE(t.IsExact(1000));
    int expected = 1;
    for (int i = 1; i < 1000; ++i, ++expected) {
      // Steps over the record given up. With 998 removed, position 997 holds 997, position 998
      // holds 999 and position 999 holds 1000. With 1000 removed, the loop ends before the skip is
      // reached.
      if (expected == c.removed) ++expected;
      ASSERT_EQ(t.RecordAt(i), expected) << i;
      // Looked up by record, not by position, since a mark must move along with its entry.
      bool exact = std::find(c.exactAt.begin(), c.exactAt.end(), expected) != c.exactAt.end();
      ASSERT_EQ(t.IsExact(i), exact) << i;
    }
    EXPECT_TRUE(t.CheckInvariants());
  }
}

TEST(MatchTableTest, ATableOfExactMatchesOnlyKeepsTheFirstThousand) {
  MatchTable t;
  for (int i = 1; i <= MatchTable::kMatchTableSize; ++i) ASSERT_TRUE(t.Enter(i, true));
  // With no partial entry to give up, even an exact match is refused.
  EXPECT_FALSE(t.Enter(5000, true));
  EXPECT_EQ(t.RecordAt(1000), 1000);
  EXPECT_EQ(t.ExactMatchCount(), 1000);
  EXPECT_EQ(t.ExactMatchIndex(), 1000);
  EXPECT_TRUE(t.CheckInvariants());
}

TEST(MatchTableTest, ClearEmptiesAFilledTable) {
  MatchTable t;
  t.Enter(4, true);
  t.Enter(8, false);
  // One exact and one partial entry are present, so both counts have something to reset.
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
