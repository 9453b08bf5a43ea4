// CheckInvariants: reads a closed database's two files directly (not through
// the store) and checks everything a clean close must leave behind:
//  1. the DataHeader: record length, key count, UpdateMark 0, and a file of
//     exactly (highest record number + 1) slots;
//  2. the record FreeChain: as long as its count, every link in range, no
//     slot twice, ended by -1;
//  3. every KeyHeader: page size and PageSize agree, and the index file holds
//     exactly (largest highest page number + 1) rows;
//  4. every tree: pages in range and reached once, 1..PageSize entries and at
//     least PageSize div 2 outside the root, ascending within pages and
//     between subtrees, all leaves at one depth, leaf children 0, the
//     header's entry count equal to the entries found;
//  5. the page FreeChain of each key number: as long as its count, disjoint
//     from the tree, and every page up to the highest either live or free;
//  6. every entry names a live record (one not on the record FreeChain),
//     and, when asked, every live record has exactly one entry per key.
#ifndef ZEV_ISAM_INVARIANTS_H_
#define ZEV_ISAM_INVARIANTS_H_

#include <cstdint>
#include <vector>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev::isam {

struct TreeFacts {
  int maxKeyLen = 0;
  int PageSize = 0;
  int height = 0;
  int32_t entries = 0;
  int32_t livePages = 0;
  int32_t freePages = 0;
  std::vector<int32_t> pagesPerLevel;    // from the root down
  std::vector<int64_t> entriesPerLevel;  // from the root down
};

struct InvariantReport {
  std::vector<Text> problems;  // empty: every invariant holds
  int32_t recordLength = 0;
  int32_t highestRecord = 0;
  int32_t liveRecords = 0;
  int32_t freeRecords = 0;
  uint64_t dataBytes = 0;
  uint64_t indexBytes = 0;
  std::vector<TreeFacts> trees;  // key number k is trees[k - 1]
  bool Ok() const { return problems.empty(); }
  Text Summary() const;  // the problems, one per line
};

struct InvariantOptions {
  // Every live record must carry exactly one entry in every key number.
  bool oneEntryPerKey = false;
};

// Checks the files that `path` names (the store's file-name rule).
InvariantReport CheckInvariants(platform::FileSystem& files, const Text& path,
                                const InvariantOptions& options = {});

}  // namespace zev::isam

#endif  // ZEV_ISAM_INVARIANTS_H_
