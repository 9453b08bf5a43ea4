// CD's candidate table: up to 1000 record numbers in the order the walk found
// them, each marked when its compared text equalled the argument exactly.
// The mark is kept in its own array, not as an offset added to the record
// number, so that every record number a database can hold is told apart.
#ifndef ZEV_COMMANDS_MATCH_TABLE_H_
#define ZEV_COMMANDS_MATCH_TABLE_H_

#include <array>
#include <cstdint>

#include "database/database.h"

namespace zev {

// Invariants:
//  1. 0 <= MatchCount() <= kMatchTableSize; entries 1 to MatchCount() are in use,
//     every other entry holds -1 and no mark.
//  2. ExactMatchCount() is the number of marked entries in use.
//  3. ExactMatchIndex() is -1 when ExactMatchCount() is 0, else the position of the
//     last marked entry entered.
class MatchTable {
 public:
  static constexpr uint16_t kMatchTableSize = 1000;

  MatchTable() { Clear(); }

  // Every entry -1 and unmarked; the counts 0 and ExactMatchIndex -1.
  void Clear();
  // Enters `ref` as entry MatchCount() + 1, marked when `exact`. Returns false,
  // changing nothing, when the table is full already.
  bool Enter(RecordRef ref, bool exact);
  bool Full() const { return matchCount_ == kMatchTableSize; }

  uint16_t MatchCount() const { return matchCount_; }
  uint16_t ExactMatchCount() const { return exactMatchCount_; }
  int ExactMatchIndex() const { return exactMatchIndex_; }
  // The record number of entry `i` (1 to kMatchTableSize), without its mark;
  // -1 for an entry not in use or a position outside the table.
  RecordRef RecordAt(int i) const;
  // Whether entry `i` is marked as an exact match.
  bool IsExact(int i) const;

  // Checks the invariants above; false when one is broken.
  bool CheckInvariants() const;

 private:
  std::array<RecordRef, kMatchTableSize> entries_;
  std::array<bool, kMatchTableSize> exact_;
  uint16_t matchCount_ = 0;
  uint16_t exactMatchCount_ = 0;
  int exactMatchIndex_ = -1;
};

}  // namespace zev

#endif  // ZEV_COMMANDS_MATCH_TABLE_H_
