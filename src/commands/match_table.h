// CD's candidate table: up to 1000 record numbers in key order, each marked
// when its compared text equalled the argument exactly. The mark is kept in
// its own array, not as an offset added to the record number, so that every
// record number a database can hold is told apart. An exact match is never
// lost to the limit: a full table gives up its last partial entry for it.
// The walks hand candidates to a CandidateSink: the table, or a collector
// that keeps every candidate (the ranked order, the list for scripts).
#ifndef ZEV_COMMANDS_MATCH_TABLE_H_
#define ZEV_COMMANDS_MATCH_TABLE_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "database/database.h"

namespace zev {

// Where a walk puts the candidates it finds, in the walk's (key) order.
class CandidateSink {
 public:
  virtual ~CandidateSink() = default;
  // Candidate `ref`, an exact match when `exact`; `longPath` is its LongPath
  // as recorded, valid only during the call.
  virtual void EnterCandidate(RecordRef ref, bool exact, std::string_view longPath) = 0;
  // Whether a walk that marks nothing exact (the fallback) may stop: no
  // later candidate would be kept.
  virtual bool Full() const = 0;
  // Forgets every candidate entered (a walk starts again from the first key).
  virtual void Clear() = 0;
  // Whether no candidate was entered since the last Clear.
  virtual bool Empty() const = 0;
};

// Invariants:
//  1. 0 <= MatchCount() <= kMatchTableSize; entries 1 to MatchCount() are in use,
//     every other entry holds -1 and no mark.
//  2. ExactMatchCount() is the number of marked entries in use.
//  3. ExactMatchIndex() is -1 when ExactMatchCount() is 0, else the position of the
//     last marked entry.
class MatchTable : public CandidateSink {
 public:
  static constexpr uint16_t kMatchTableSize = 1000;

  MatchTable() { Clear(); }

  // Every entry -1 and unmarked; the counts 0 and ExactMatchIndex -1.
  void Clear() override;
  // Enters `ref` as entry MatchCount() + 1, marked when `exact`. When the
  // table is full, an exact match takes the place of the last partial entry:
  // that entry is removed, the entries after it move up one place, and `ref`
  // is appended, so the table stays in the order entered. Returns false,
  // changing nothing, when the table is full and `ref` is partial, or when
  // every entry is exact already.
  bool Enter(RecordRef ref, bool exact);
  void EnterCandidate(RecordRef ref, bool exact, std::string_view) override {
    (void)Enter(ref, exact);  // a refused candidate is not offered, as the limit says
  }
  bool Full() const override { return matchCount_ == kMatchTableSize; }
  bool Empty() const override { return matchCount_ == 0; }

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
