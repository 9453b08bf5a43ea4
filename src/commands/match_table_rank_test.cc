#include "commands/match_table_rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zev {
namespace {

constexpr int64_t kNow = 1800000000;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

struct Candidate {
  Text path;
  bool exact;
};

// The walk's order is the candidates' order (key order); record numbers are
// their places from 1.
std::vector<Text> Ranked(const UseCounts& uses, const std::vector<Candidate>& candidates,
                         size_t limit = MatchTable::kMatchTableSize) {
  RankedCandidates ranked(uses, kNow, limit);
  for (size_t i = 0; i < candidates.size(); ++i) {
    ranked.EnterCandidate(static_cast<RecordRef>(i + 1), candidates[i].exact, candidates[i].path);
  }
  std::vector<Text> out;
  for (const RankedCandidate& c : ranked.Best()) out.push_back(candidates[c.ref - 1].path);
  return out;
}

TEST(RankedCandidatesTest, PathComponentsCountsTheDriveAsOne) {
  EXPECT_EQ(PathComponents("C:\\"), 1u);
  EXPECT_EQ(PathComponents("C:\\A"), 2u);
  EXPECT_EQ(PathComponents("C:\\A\\B C\\D"), 4u);
}

// Counted eight bytes a step: a backslash at every place, in whole words
// and in the bytes after them, and bytes that are close to one.
TEST(RankedCandidatesTest, ComponentsAreCountedAtEveryPlace) {
  std::mt19937 rng(3);
  const char bytes[] = {'\\', '\\', 'A', '\x5d', '\x5b', '\xdc', '\x7f', '\x80', '\0' + 1};
  for (int round = 0; round < 3000; ++round) {
    std::string path(1 + rng() % 40, 'x');
    for (char& c : path) c = bytes[rng() % sizeof bytes];
    uint32_t backslashes = static_cast<uint32_t>(std::count(path.begin(), path.end(), '\\'));
    uint32_t expected = backslashes + (path.back() == '\\' ? 0 : 1);
    ASSERT_EQ(PathComponents(path), expected) << path;
    for (uint32_t bound = 0; bound < expected + 3; ++bound) {
      ASSERT_EQ(FewerComponentsThan(path, bound), expected < bound) << path << " " << bound;
    }
    for (uint32_t k = 1; k <= backslashes + 1; ++k) {
      size_t at = std::string::npos;
      for (size_t i = 0, seen = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && ++seen == k) {
          at = i + 1;
          break;
        }
      }
      ASSERT_EQ(PrefixHoldingBackslashes(path, k), at) << path << " " << k;
    }
  }
}

// Frecency first (ties between a score and its weight count as ties), then
// exact before partial, then fewer components, then key order.
TEST(RankedCandidatesTest, TheOrderOnATableOfScoresAndVisitTimes) {
  UseCounts uses;
  uses.Set("C:\\A\\LIB", UseEntry{10, kNow - 10});             // 40
  uses.Set("C:\\B\\X\\LIB", UseEntry{20, kNow - 2 * kHour});   // 40: a tie with A\LIB
  uses.Set("C:\\C\\XLIB", UseEntry{40, kNow - 3 * kDay});      // 20
  uses.Set("C:\\D\\LIBX", UseEntry{80, kNow - 30 * kDay});     // 20: a tie, deeper? no: equal
  uses.Set("C:\\E\\Y\\LIBS", UseEntry{1, kNow - 100 * kDay});  // 0.25
  uses.Set("C:\\GONE\\LIB", UseEntry{1000, kNow});             // no such candidate
  std::vector<Candidate> candidates = {
      {"C:\\A\\LIB", true},   {"C:\\B\\X\\LIB", true},   {"C:\\C\\XLIB", false},
      {"C:\\D\\LIBX", false}, {"C:\\E\\Y\\LIBS", false}, {"C:\\F\\G\\H\\LIB", true},
      {"C:\\LIB", true},      {"C:\\M\\LIBRARY", false}, {"C:\\N\\LIBRARY", false},
      {"C:\\Z\\LIB", true},
  };
  EXPECT_EQ(Ranked(uses, candidates),
            (std::vector<Text>{
                "C:\\A\\LIB",        // 40, exact, 3 components
                "C:\\B\\X\\LIB",     // 40, exact, 4 components
                "C:\\C\\XLIB",       // 20, partial, 3, first in key order
                "C:\\D\\LIBX",       // 20, partial, 3
                "C:\\E\\Y\\LIBS",    // 0.25
                "C:\\LIB",           // 0, exact, 2 components
                "C:\\Z\\LIB",        // 0, exact, 3
                "C:\\F\\G\\H\\LIB",  // 0, exact, 5
                "C:\\M\\LIBRARY",    // 0, partial, 3, key order
                "C:\\N\\LIBRARY",
            }));
}

// Aging past 10,000 drops the entries whose scores fall below 1: they rank
// as never visited.
TEST(RankedCandidatesTest, AnEntryDroppedByAgingRanksAsNeverVisited) {
  UseCounts uses;
  uses.Set("C:\\BIG", UseEntry{9999.5, kNow - 10 * kDay});
  uses.Set("C:\\SMALL\\X", UseEntry{1.05, kNow});
  std::vector<Candidate> candidates = {
      {"C:\\BIG", false}, {"C:\\NEW", false}, {"C:\\SMALL\\X", false}};
  EXPECT_EQ(Ranked(uses, candidates), (std::vector<Text>{"C:\\BIG", "C:\\SMALL\\X", "C:\\NEW"}));
  uses.Visit("C:\\NEW", kNow);  // 10,001.55: all aged first, SMALL drops
  EXPECT_EQ(uses.Find("C:\\SMALL\\X"), nullptr);
  EXPECT_EQ(Ranked(uses, candidates), (std::vector<Text>{"C:\\BIG", "C:\\NEW", "C:\\SMALL\\X"}));
}

// 1,500 visited partial matches outrank three exact matches never visited:
// the best 1000 still hold all three, and the 997 best partial ones.
TEST(RankedCandidatesTest, TheBestThousandAlwaysHoldEveryExactMatch) {
  UseCounts uses;
  std::vector<Candidate> candidates;
  candidates.push_back({"C:\\A\\LIB", true});
  for (int i = 0; i < 1500; ++i) {
    Text p = "C:\\P\\XLIB" + std::to_string(10000 + i);
    uses.Set(p, UseEntry{static_cast<double>(1 + i), kNow});  // later ones score higher
    candidates.push_back({p, false});
    if (i == 700) candidates.push_back({"C:\\M\\LIB", true});
  }
  candidates.push_back({"C:\\Z\\LIB", true});
  std::vector<Text> best = Ranked(uses, candidates);
  ASSERT_EQ(best.size(), 1000u);
  EXPECT_EQ(best[0], "C:\\P\\XLIB11499");
  EXPECT_EQ(best[996], "C:\\P\\XLIB10503");
  EXPECT_EQ(best[997], "C:\\A\\LIB");
  EXPECT_EQ(best[998], "C:\\M\\LIB");
  EXPECT_EQ(best[999], "C:\\Z\\LIB");
  // Without a limit every candidate is kept, in the same order.
  std::vector<Text> all = Ranked(uses, candidates, 0);
  ASSERT_EQ(all.size(), candidates.size());
  EXPECT_EQ(std::vector<Text>(all.begin(), all.begin() + 997),
            std::vector<Text>(best.begin(), best.begin() + 997));
  EXPECT_EQ(all[1499], "C:\\P\\XLIB10000");
  EXPECT_EQ(all.back(), "C:\\Z\\LIB");
}

// The full list's quick rejection keeps exactly what a sort of every
// candidate keeps: random depths, scores and ties.
TEST(RankedCandidatesTest, TheKeptCandidatesAreTheBestOfASortOfAll) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    UseCounts uses;
    std::vector<Candidate> candidates;
    int n = 500 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < n; ++i) {
      Text p = "C:";
      int depth = 1 + static_cast<int>(rng() % 6);
      for (int d = 0; d < depth; ++d) p += "\\D" + std::to_string(rng() % 50);
      p += "\\N" + std::to_string(i);
      bool exact = rng() % 40 == 0;
      if (rng() % 5 == 0)
        uses.Set(p, UseEntry{static_cast<double>(1 + rng() % 4),
                             kNow - static_cast<int64_t>(rng() % (10 * kDay))});
      candidates.push_back({p, exact});
    }
    // Every other round with a small limit, so that the kept candidates are
    // all used ones long before the walk ends (those without a use entry are
    // then turned away by the filter alone).
    const size_t limit = round % 2 == 0 ? 1000 : 50;
    std::vector<Text> best = Ranked(uses, candidates, limit);
    std::vector<Text> all = Ranked(uses, candidates, 0);
    size_t exact = 0;
    for (const Candidate& c : candidates) exact += c.exact;
    // The best `limit` are the first `limit` of all, except that exact
    // matches beyond them take the places of the last partial ones.
    std::vector<Text> expected;
    size_t partialPlaces = std::min(limit, all.size()) - std::min(exact, limit);
    size_t exactPlaces = limit;  // more exact matches than places: the best of them
    for (const Text& p : all) {
      bool isExact = false;
      for (const Candidate& c : candidates) {
        if (c.path == p) isExact = c.exact;
      }
      if (isExact) {
        if (exactPlaces == 0) continue;
        expected.push_back(p);
        --exactPlaces;
      } else if (partialPlaces > 0) {
        expected.push_back(p);
        --partialPlaces;
      }
    }
    ASSERT_EQ(best, expected) << "round " << round;
  }
}

// How many first bytes two paths share.
size_t Shared(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Distinct random paths in byte order (std::string compares bytes as
// unsigned): short and long ones, some the prefixes of others, bytes
// above 127 and blanks.
std::vector<std::string> SortedPaths(std::mt19937& rng, size_t n, size_t longest) {
  const char alphabet[] = {'\\', '\\', 'A', 'B', 'a', ' ', '\xc3', '\xff'};
  std::set<std::string> all;
  while (all.size() < n) {
    std::string p = "C:";
    size_t length = 1 + rng() % longest;
    for (size_t i = 0; i < length; ++i) p += alphabet[rng() % sizeof alphabet];
    all.insert(p);
    if (rng() % 4 == 0) all.insert(p.substr(0, 2 + rng() % length));  // a prefix of it
  }
  return std::vector<std::string>(all.begin(), all.end());
}

// The merge answers as a look-up does for every path of a walk in byte
// order, whatever the walk knows of the prefix it shares with the path
// before (all of it, less, nothing): entries no walk meets among them and
// at both ends, paths that are prefixes of others, long paths.
TEST(UseMergeTest, AnswersAsALookUpForEveryPathOfAWalkInOrder) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> paths = SortedPaths(rng, 1 + rng() % 80, round % 2 ? 8 : 70);
    UseCounts uses;
    std::vector<std::string> walk;
    for (const std::string& p : paths) {
      bool used = rng() % 3 == 0;
      bool walked = !used || rng() % 4 != 0;  // some used ones are no record
      if (used) uses.Set(p, UseEntry{1.0 + rng() % 5, kNow});
      if (walked) walk.push_back(p);
    }
    UseMerge merge(uses.InWalkOrder());
    ASSERT_TRUE(merge.Known());
    // Every third round the merge stops only at some entries (the first is
    // stepped to already).
    std::set<std::string> unwanted;
    if (round % 3 == 0) {
      std::vector<bool> wanted;
      std::vector<std::string> used;
      for (const std::string& p : paths) {
        if (uses.Find(p) != nullptr) used.push_back(p);
      }
      for (size_t i = 0; i < used.size(); ++i) {
        wanted.push_back(rng() % 2 == 0);
        if (i > 0 && !wanted.back()) unwanted.insert(used[i]);
      }
      merge.Want(wanted);
    }
    int known = static_cast<int>(rng() % 3);  // 0: nothing known, 1: some, 2: all shared
    for (size_t i = 0; i < walk.size(); ++i) {
      size_t shared = i == 0 ? 0 : Shared(walk[i - 1], walk[i]);
      if (known == 0) shared = 0;
      if (known == 1) shared = shared == 0 ? 0 : rng() % (shared + 1);
      const UseEntry* expected = unwanted.count(walk[i]) != 0 ? nullptr : uses.Find(walk[i]);
      ASSERT_EQ(merge.Seek(walk[i], shared), expected)
          << "round " << round << " path " << i << " '" << walk[i] << "' shared " << shared;
    }
  }
  // Nothing to merge: every path has no entry.
  UseCounts none;
  UseMerge empty(none.InWalkOrder());
  ASSERT_TRUE(empty.Known());
  EXPECT_EQ(empty.Seek("C:\\A", 0), nullptr);
  EXPECT_EQ(empty.Seek("C:\\B", 3), nullptr);
}

std::vector<RecordRef> Refs(const std::vector<RankedCandidate>& best) {
  std::vector<RecordRef> refs;
  for (const RankedCandidate& c : best) refs.push_back(c.ref);
  return refs;
}

// A walk that hands over every record in key order (EnterRecord: the use
// entries merged in; while the used ones may fill the list, the others and
// those below the limit-th frecency are left out) keeps what the look-up
// of every candidate keeps, ties and depths included; where the used ones
// do not fill the list it says so, and only there.
TEST(RankedCandidatesTest, EveryRecordHandedOverInOrderKeepsWhatTheLookUpsKeep) {
  std::mt19937 rng(5);
  int incomplete = 0;
  for (int round = 0; round < 120; ++round) {
    const size_t limit = round % 3 == 0 ? 1000 : 40;
    std::vector<std::string> paths;
    {
      std::set<std::string> tree;
      size_t n = 100 + rng() % 1400;
      while (tree.size() < n) {
        std::string p = "C:";
        int depth = 1 + static_cast<int>(rng() % 7);
        for (int d = 0; d < depth; ++d) {
          // Narrow near the root, by a measure of the round's own.
          int width = d < 1 + round % 3 ? 2 + round % 5 : 30;
          p += "\\D" + std::to_string(rng() % width);
        }
        tree.insert(p);
      }
      paths.assign(tree.begin(), tree.end());
    }
    // 0: no use entries; 1: fewer than the limit; 2: more, every one a
    // record; 3: more, most of them no record.
    int uses = round % 4;
    UseCounts counts;
    size_t entries = uses == 0 ? 0 : uses == 1 ? limit / 2 : limit + limit / 2 + rng() % limit;
    for (size_t i = 0; i < entries; ++i) {
      std::string p = paths[rng() % paths.size()];
      if (uses == 3 && rng() % 4 != 0) p += "\\GONE" + std::to_string(i);
      // Few scores and visit times: many ties.
      counts.Set(p, UseEntry{1.0 + rng() % 3, kNow - static_cast<int64_t>(rng() % 3) * 5 * kDay});
    }
    RankedCandidates byRecord(counts, kNow, limit);
    RankedCandidates byLookUp(counts, kNow, limit);
    // Candidates in key order, merged: some exact, some entered twice (as
    // a record is by its sounds), some records no candidate.
    RankedCandidates inOrder(counts, kNow, limit);
    inOrder.CandidatesInKeyOrder();
    RankedCandidates inOrderLookedUp(counts, kNow, limit);
    for (size_t i = 0; i < paths.size(); ++i) {
      if (rng() % 3 == 0) continue;
      bool exact = rng() % 20 == 0;
      int times = rng() % 6 == 0 ? 2 : 1;
      for (int t = 0; t < times; ++t) {
        inOrder.EnterCandidate(static_cast<RecordRef>(i + 1), exact && t == 0, paths[i]);
        inOrderLookedUp.EnterCandidate(static_cast<RecordRef>(i + 1), exact && t == 0, paths[i]);
      }
    }
    EXPECT_TRUE(inOrder.Complete());
    EXPECT_EQ(Refs(inOrder.Best()), Refs(inOrderLookedUp.Best())) << "round " << round;
    for (size_t i = 0; i < paths.size(); ++i) {
      size_t shared = i == 0 ? 0 : Shared(paths[i - 1], paths[i]);
      if (round % 5 == 4) shared = 0;  // a walk that knows nothing of the prefixes
      if (round % 7 == 6 && i % 5 == 2) {
        // A record looked up among them: the next one's shared prefix is
        // with it, not with the path the merge was asked last.
        byRecord.EnterCandidate(static_cast<RecordRef>(i + 1), false, paths[i]);
      } else {
        byRecord.EnterRecord(static_cast<RecordRef>(i + 1), paths[i], shared);
      }
      byLookUp.EnterCandidate(static_cast<RecordRef>(i + 1), false, paths[i]);
    }
    EXPECT_TRUE(byLookUp.Complete());
    size_t used = 0;
    for (const std::string& p : paths) used += counts.Find(p) != nullptr;
    SCOPED_TRACE("round " + std::to_string(round));
    if (!byRecord.Complete()) {
      ++incomplete;
      EXPECT_LT(used, limit);
      continue;
    }
    EXPECT_EQ(Refs(byRecord.Best()), Refs(byLookUp.Best()));
  }
  EXPECT_GT(incomplete, 0);  // the rounds where most use entries are no record
}

TEST(RankedCandidatesTest, FillTableMarksExactMatchesInTheirRankedPlaces) {
  UseCounts uses;
  uses.Set("C:\\B\\TOOLSX", UseEntry{5, kNow});
  RankedCandidates ranked(uses, kNow, MatchTable::kMatchTableSize);
  ranked.EnterCandidate(1, true, "C:\\A\\TOOLS");
  ranked.EnterCandidate(2, false, "C:\\B\\TOOLSX");
  MatchTable table;
  ranked.FillTable(&table);
  ASSERT_EQ(table.MatchCount(), 2);
  EXPECT_EQ(table.RecordAt(1), 2);
  EXPECT_EQ(table.RecordAt(2), 1);
  EXPECT_EQ(table.ExactMatchCount(), 1);
  EXPECT_EQ(table.ExactMatchIndex(), 2);
  EXPECT_TRUE(table.CheckInvariants());
}

}  // namespace
}  // namespace zev
