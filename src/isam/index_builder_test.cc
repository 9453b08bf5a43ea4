// The bulk index builder: how many entries each page of each level gets.
#include "isam/index_builder.h"

#include <gtest/gtest.h>

#include <numeric>

#include "isam/format.h"

namespace zev::isam {
namespace {

TEST(IndexBuilderTest, TreeLevels_SmallCases) {
  struct Case {
    size_t entries;
    std::vector<std::vector<int>> levels;
  } cases[] = {
      {0, {}},
      {1, {{1}}},
      {62, {{62}}},
      {63, {{31, 31}, {1}}},
      {125, {{62, 62}, {1}}},
      {126, {{41, 41, 42}, {2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TreeLevels(c.entries, kPageSize), c.levels) << c.entries;
}

// Every count: each level's entries plus the separators it passes up add up
// to the level below; no page holds more than 62, none but the root fewer
// than 31; and the leaves are as few as 62 entries a page allow.
TEST(IndexBuilderTest, TreeLevels_EveryCountGivesAValidFullTree) {
  for (size_t n = 1; n < 300000; n = n < 5000 ? n + 1 : n * 3 / 2) {
    auto levels = TreeLevels(n, kPageSize);
    ASSERT_FALSE(levels.empty());
    ASSERT_EQ(levels.back().size(), 1u) << n;
    size_t below = n;
    for (size_t l = 0; l < levels.size(); ++l) {
      const auto& pages = levels[l];
      size_t sum = std::accumulate(pages.begin(), pages.end(), size_t{0});
      ASSERT_EQ(sum + pages.size() - 1, below) << n << " level " << l;
      for (int k : pages) {
        ASSERT_LE(k, 62) << n;
        if (l + 1 < levels.size()) {
          ASSERT_GE(k, 31) << n;
        }
      }
      below = pages.size() - 1;
    }
    EXPECT_EQ(levels[0].size(), (n + 1 + 62) / 63) << n;
  }
}

TEST(IndexBuilderTest, SortIndexItems_UnsignedBytesShorterFirstThenRecordNumber) {
  std::vector<IndexItem> items = {{"b", 1}, {"\xE4", 2}, {"B", 3}, {"", 4}, {"BA", 5}, {"B", 0}};
  SortIndexItems(&items, true);
  std::vector<std::pair<std::string_view, RecordRef>> got;
  for (const IndexItem& i : items) got.emplace_back(i.key, i.ref);
  std::vector<std::pair<std::string_view, RecordRef>> expect = {{"", 4},   {"B", 0}, {"B", 3},
                                                                {"BA", 5}, {"b", 1}, {"\xE4", 2}};
  EXPECT_EQ(got, expect);
}

}  // namespace
}  // namespace zev::isam
