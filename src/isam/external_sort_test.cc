// The bounded sort: the same order as one sort in memory whatever the run
// budget, the run file only while it is needed, and failures of its file
// operations reported and sticky.
#include "isam/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "isam/errors.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

using Pair = std::pair<Text, RecordRef>;

constexpr char kRunFile[] = "/db/ZEV.S01";

// Keys with shared prefixes, bytes above 0x7F, empty keys, the longest keys
// and many equal keys (under different record numbers).
std::vector<Pair> RandomPairs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Pair> pairs;
  for (size_t i = 0; i < n; ++i) {
    Text key;
    switch (rng() % 5) {
      case 0:
        // Zero to two copies of A, B or C after the prefix give only seven different keys, so a
        // large sample repeats each of them often.
        key = "C:\\COMMON\\" + Text(rng() % 3, static_cast<char>('A' + rng() % 3));
        break;
      case 1:
        // At 255 bytes, the longest length that the single length byte in the arena can hold, just
        // four different keys arise. Telling two equal ones apart from a longer match takes the
        // sort through every fifteen-byte depth.
        key = Text(kSortMaxKey, static_cast<char>(0x80 + rng() % 4));
        break;
      case 2:
        break;  // empty
      default:
        for (size_t k = rng() % 40; k > 0; --k) key.push_back(static_cast<char>(rng() % 256));
    }
    pairs.emplace_back(key, static_cast<RecordRef>(i + 1));
  }
  // References were given out in rising order, so without the shuffle equal keys would arrive
  // already ordered by reference and the tie-break would go untested.
  std::shuffle(pairs.begin(), pairs.end(), rng);
  return pairs;
}

// The reference order, made by one plain sort over whole pairs. Since RandomPairs never repeats a
// reference, no two of its pairs tie and there is exactly one right answer to compare with.
std::vector<Pair> Expected(std::vector<Pair> pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    int c = std::string_view(a.first).compare(b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  return pairs;
}

// Drains the sorter from its current position. Each key is copied into a Text because the view in
// the entry is valid only until the next call of Next. On an error, `out` keeps the pairs read
// before it.
[[nodiscard]] int16_t ReadAll(ExternalSorter& sorter, std::vector<Pair>* out) {
  out->clear();
  SortedEntry e;
  bool end = false;
  int16_t error = 0;
  while ((error = sorter.Next(&e, &end)) == 0 && !end) out->emplace_back(Text(e.key), e.ref);
  return error;
}

class ExternalSortTest : public ::testing::Test {
 protected:
  ExternalSortTest() : faults(host) { host.AddDirectory("/db"); }

  // Declared before `faults`, which is constructed from it, so that it is built first and
  // destroyed last.
  platform::MemoryHost host;
  platform::FaultInjectingFileSystem faults;
};

TEST_F(ExternalSortTest, AnyRunBudgetGivesTheOrderOfOneSortInMemory) {
  // A pair costs its key, a length byte and a RunEntry. With budget 1 the first pair is still
  // taken, because Add spills only a buffer that holds something; the second pair then forces a
  // spill, which is why {1, 1} stays in memory and {2, 1} does not.
  struct Case {
    size_t pairs;
    size_t runBytes;
    bool spills;
  } cases[] = {
      {0, 1000, false},       {1, 1, false},       {2, 1, true},  // one pair a run
      {500, 100000, false},   {500, 2000, true},   {5000, 700, true},
      {5000, 64 << 10, true}, {3, 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pairs << " pairs, budget " << c.runBytes);
    std::vector<Pair> pairs = RandomPairs(c.pairs, static_cast<uint32_t>(c.pairs + c.runBytes));
    std::vector<Pair> got;
    {
      ExternalSorter sorter(host, kRunFile, c.runBytes);
      for (const auto& [key, ref] : pairs) ASSERT_EQ(sorter.Add(key, ref), 0);
      ASSERT_EQ(sorter.Finish(), 0);
      // After Finish the count is either 0 or at least 2: a spill during Add is followed by the
      // pair that caused it, and Finish writes that remainder as one more run.
      EXPECT_EQ(sorter.SpilledRuns() > 1, c.spills) << sorter.SpilledRuns();
      EXPECT_EQ(host.FileExists(kRunFile), c.spills);
      EXPECT_EQ(sorter.size(), c.pairs);
      ASSERT_EQ(ReadAll(sorter, &got), 0);
      EXPECT_EQ(got, Expected(pairs));
      // A second reading gives the same sequence.
      ASSERT_EQ(sorter.Rewind(), 0);
      std::vector<Pair> again;
      ASSERT_EQ(ReadAll(sorter, &again), 0);
      EXPECT_EQ(again, got);
    }
    EXPECT_FALSE(host.FileExists(kRunFile));
  }
}

// Keys that agree for long stretches and differ only in a zero byte, in
// their length, or at every position around the sort's seven-byte steps,
// each under several record numbers, given in falling order.
TEST_F(ExternalSortTest, KeysDifferingInZeroBytesOrLengthOnlySortAsUnsignedBytes) {
  std::vector<Pair> pairs;
  RecordRef ref = 1000000;
  for (size_t length = 0; length <= 30; ++length) {
    for (char fill : {'\0', '\x01', 'a', '\xff'}) {
      for (size_t at = 0; at < length; at += 3) {
        Text key(length, 'P');
        key[at] = fill;
        for (int copy = 0; copy < 3; ++copy) pairs.emplace_back(key, ref--);
      }
    }
    // All-zero keys differ in length alone. Rank bytes past a key's end are zeros too, so only the
    // rank's low byte orders them: lengths 3 and 5 give 3 and 5, while lengths 15 and 16 give 15
    // and kGoesOn (16).
    pairs.emplace_back(Text(length, '\0'), ref--);
  }
  // The large budget keeps all 2011 pairs in one run, which is sorted by rank. With 600 bytes a
  // run holds at most 24 pairs, so short runs sorted by direct comparison and the merge are
  // covered as well.
  for (size_t runBytes : {size_t{1} << 20, size_t{600}}) {
    SCOPED_TRACE(runBytes);
    ExternalSorter sorter(host, kRunFile, runBytes);
    // Walking backwards adds the longest keys first, so the input is far from key order.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      ASSERT_EQ(sorter.Add(it->first, it->second), 0);
    }
    ASSERT_EQ(sorter.Finish(), 0);
    std::vector<Pair> got;
    ASSERT_EQ(ReadAll(sorter, &got), 0);
    EXPECT_EQ(got, Expected(pairs));
  }
}

// A parked sort holds nothing in memory but reads the same sequence back
// from the run file, and takes its file away with it.
TEST_F(ExternalSortTest, AParkedSortReadsTheSameSequenceFromItsRunFile) {
  std::vector<Pair> pairs = RandomPairs(3000, 5);
  ExternalSorter sorter(host, kRunFile, 1 << 20);
  for (const auto& [key, ref] : pairs) ASSERT_EQ(sorter.Add(key, ref), 0);
  ASSERT_EQ(sorter.Finish(), 0);
  EXPECT_EQ(sorter.SpilledRuns(), 0u);
  EXPECT_FALSE(host.FileExists(kRunFile));
  // Finish left the pairs sorted in memory, so Park writes them as a single run without sorting
  // again, and reading then goes through a merge of one cursor.
  ASSERT_EQ(sorter.Park(), 0);
  EXPECT_EQ(sorter.SpilledRuns(), 1u);
  EXPECT_TRUE(host.FileExists(kRunFile));
  std::vector<Pair> got;
  ASSERT_EQ(ReadAll(sorter, &got), 0);
  EXPECT_EQ(got, Expected(pairs));
  EXPECT_EQ(sorter.Discard(), 0);
  EXPECT_FALSE(host.FileExists(kRunFile));
}

// Sorts sharing one run file each read back their own pairs only.
TEST_F(ExternalSortTest, SortsSharingARunFileReadBackTheirOwnPairs) {
  std::vector<Pair> first = RandomPairs(2000, 21);
  std::vector<Pair> second = RandomPairs(1500, 22);
  {
    // Declared before both sorters because they keep a reference to it and must be destroyed
    // first. They do not own the file, so their own Discard leaves it in place and this object's
    // destructor deletes it.
    SortRunFile runs(host, kRunFile);
    ExternalSorter a(runs, 700);
    ExternalSorter b(runs, 900);
    // Adding in turns makes the spills of the two sorters alternate in the file. Each one finds
    // its pairs again through the begin and end offsets it recorded for its own runs.
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
      if (i < first.size()) {
        ASSERT_EQ(a.Add(first[i].first, first[i].second), 0);
      }
      if (i < second.size()) {
        ASSERT_EQ(b.Add(second[i].first, second[i].second), 0);
      }
    }
    ASSERT_EQ(a.Finish(), 0);
    ASSERT_EQ(b.Finish(), 0);
    EXPECT_GT(a.SpilledRuns(), 1u);
    EXPECT_GT(b.SpilledRuns(), 1u);
    std::vector<Pair> got;
    ASSERT_EQ(ReadAll(a, &got), 0);
    EXPECT_EQ(got, Expected(first));
    ASSERT_EQ(ReadAll(b, &got), 0);
    EXPECT_EQ(got, Expected(second));
  }
  EXPECT_FALSE(host.FileExists(kRunFile));
}

TEST_F(ExternalSortTest, DiscardDeletesTheRunFileAndReadsNothingMore) {
  ExternalSorter sorter(host, kRunFile, 100);
  for (const auto& [key, ref] : RandomPairs(200, 7)) ASSERT_EQ(sorter.Add(key, ref), 0);
  ASSERT_EQ(sorter.Finish(), 0);
  ASSERT_TRUE(host.FileExists(kRunFile));
  EXPECT_EQ(sorter.Discard(), 0);
  EXPECT_FALSE(host.FileExists(kRunFile));
  SortedEntry e;
  bool end = false;
  // Discard leaves the sorter finished but with no runs and no held pairs, so Next takes the
  // in-memory path and reports the end at once instead of an error.
  EXPECT_EQ(sorter.Next(&e, &end), 0);
  EXPECT_TRUE(end);
}

TEST_F(ExternalSortTest, AFileLeftUnderTheNameIsReplaced) {
  // Leftover bytes read as an entry would claim 255 shared and 255 suffix bytes, which a cursor
  // rejects with kErrRead, so stale content could not pass for pairs.
  host.AddFile(kRunFile, Text(5000, '\xff'));
  std::vector<Pair> pairs = RandomPairs(300, 3);
  ExternalSorter sorter(host, kRunFile, 500);
  for (const auto& [key, ref] : pairs) ASSERT_EQ(sorter.Add(key, ref), 0);
  ASSERT_EQ(sorter.Finish(), 0);
  std::vector<Pair> got;
  ASSERT_EQ(ReadAll(sorter, &got), 0);
  EXPECT_EQ(got, Expected(pairs));
}

// Each failure comes back from the call that met it and from every later
// one; the run file is gone once the sorter is.
TEST_F(ExternalSortTest, FailedFileOperationsAreReportedAndSticky) {
  enum class Fault { kCreate, kWrite, kShortWrite, kRead, kShortRead };
  struct Case {
    Fault fault;
    int16_t error;
  } cases[] = {
      {Fault::kCreate, MapDosError(FileOperation::kCreate, platform::kDosAccessDenied)},
      {Fault::kWrite, MapDosError(FileOperation::kReadWrite, platform::kDosAccessDenied)},
      {Fault::kShortWrite, kErrWrite},
      {Fault::kRead, MapDosError(FileOperation::kReadWrite, platform::kDosAccessDenied)},
      {Fault::kShortRead, kErrRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    {
      switch (c.fault) {
        case Fault::kCreate:
          faults.FailOpen(1, platform::kDosAccessDenied);
          break;
        case Fault::kWrite:
          faults.FailWrite(2, platform::kDosAccessDenied);
          break;
        case Fault::kShortWrite:
          faults.ShortenWrite(2);
          break;
        case Fault::kRead:
          faults.FailRead(3, platform::kDosAccessDenied);
          break;
        case Fault::kShortRead:
          faults.FailRead(3, 0);
          break;
      }
      // Constructing the sorter touches no file. The 400-byte budget makes Add spill long before
      // the 400 pairs are in, so create and write faults come back from Add.
      ExternalSorter sorter(faults, kRunFile, 400);
      int16_t error = 0;
      for (const auto& [key, ref] : RandomPairs(400, 11)) {
        if ((error = sorter.Add(key, ref)) != 0) break;
      }
      // Read faults surface here: Finish ends in Rewind, which opens a cursor on each run and
      // loads its first entry. These runs are far smaller than the 64 KiB minimum buffer, so that
      // first load takes in the whole run and ReadAll needs no further file reads.
      if (error == 0) error = sorter.Finish();
      std::vector<Pair> got;
      if (error == 0) error = ReadAll(sorter, &got);
      EXPECT_EQ(error, c.error);
      // Allowed even when Add failed and Finish was never called, because the stored error is
      // returned before the check that the sorter is finished.
      EXPECT_EQ(sorter.Rewind(), c.error);
      SortedEntry e;
      bool end = false;
      EXPECT_EQ(sorter.Next(&e, &end), c.error);
    }
    EXPECT_FALSE(host.FileExists(kRunFile));
    faults.FailRead(0, 0);
  }
}

TEST(SortFileNameTest, NamesTheSortBesideTheDataFile) {
  // The number is padded to two digits and replaces the extension; the next case has no extension,
  // so one is appended.
  EXPECT_EQ(SortFileName("C:\\DB\\ZEV.DAT", 1), "C:\\DB\\ZEV.S01");
  EXPECT_EQ(SortFileName("/db/ZEV", 12), "/db/ZEV.S12");
}

}  // namespace
}  // namespace zev::isam
