// The ranked order of CD's candidates (ZEVORDER=use): by frecency (the use
// score weighted by the last visit, database/use_counts.h), then exact
// before partial matches, then fewer path components, then key order. The
// walk hands every candidate to RankedCandidates, which keeps the best ones
// as it goes: every exact match (up to the limit) and the best partial
// ones, so that the list it fills holds the best `limit` candidates and
// always every exact match.
#ifndef ZEV_COMMANDS_MATCH_TABLE_RANK_H_
#define ZEV_COMMANDS_MATCH_TABLE_RANK_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/match_table.h"
#include "database/use_counts.h"

namespace zev {

struct RankedCandidate {
  RecordRef ref = 0;
  bool exact = false;
  double frecency = 0;
  uint32_t components = 0;  // of the long path: C:\ has 1, C:\A 2
  uint32_t order = 0;       // the walk's (key) order
  Text longPath;            // as recorded, so that the record need not be read again
};

// Whether `a` goes before `b` in the ranked order.
bool RanksBefore(const RankedCandidate& a, const RankedCandidate& b);

// The number of components of a long path (C:\ 1, C:\A\B 3).
uint32_t PathComponents(std::string_view longPath);

// Whether `longPath` has fewer than `bound` components, counting only as
// far as needed: most paths of a large tree are deeper than the few that a
// full list keeps, and are turned away after their first backslashes.
bool FewerComponentsThan(std::string_view longPath, uint32_t bound);

// Invariants: exact_ holds every exact match entered (at most `limit` of
// them are kept at the end); partial_ holds at most `limit` partial ones,
// the best entered; heap_ (with a limit) holds one key for each of them, as
// a heap whose top is the worst.
class RankedCandidates : public CandidateSink {
 public:
  // `uses` must outlive this. `limit` 0: every candidate is kept (the list
  // for scripts).
  RankedCandidates(const UseCounts& uses, int64_t now, size_t limit);

  // Inline, and without a call on its common path: a walk hands over
  // every record, and once the heap is full of candidates that have been
  // used, those the use counts have no entry for (most) are turned away by
  // one look at their filter.
  void EnterCandidate(RecordRef ref, bool exact, std::string_view longPath) override {
    if (!exact && worstFrecency_ > 0 && !uses_.MayHave(longPath)) {
      ++entered_;
      return;
    }
    Enter(ref, exact, longPath);
  }
  // Every candidate is considered, so no walk stops early.
  bool Full() const override { return false; }
  void Clear() override;
  bool Empty() const override { return exact_.empty() && partial_.empty(); }

  // The candidates kept, in the ranked order: every exact match (the best
  // `limit` of them when there are more), and the best partial ones in the
  // places left, `limit` in all.
  std::vector<RankedCandidate> Best() const;
  // Fills `table` (cleared first) with Best() in its order; `longPaths`
  // (when not null) gets their long paths, entry i at index i - 1.
  // REQUIRES: the limit is at most MatchTable::kMatchTableSize.
  void FillTable(MatchTable* table, std::vector<Text>* longPaths = nullptr) const;

 private:
  void Enter(RecordRef ref, bool exact, std::string_view longPath);
  void Keep(RecordRef ref, bool exact, std::string_view longPath, uint32_t order, double frecency);

  const UseCounts& uses_;
  int64_t now_;
  size_t limit_;
  uint32_t entered_ = 0;
  std::vector<RankedCandidate> exact_;
  std::vector<RankedCandidate> partial_;
  // What the order of partial candidates looks at, and the place in
  // partial_: the heap moves these, not the candidates.
  struct HeapKey {
    double frecency;
    uint32_t components;
    uint32_t order;
    uint32_t slot;
  };
  static bool KeyBefore(const HeapKey& a, const HeapKey& b) {
    if (a.frecency != b.frecency) return a.frecency > b.frecency;
    if (a.components != b.components) return a.components < b.components;
    return a.order < b.order;
  }
  std::vector<HeapKey> heap_;  // a heap whose top is the worst kept (limit > 0)
  // The worst partial candidate kept, once the heap is full; -1 before (no
  // frecency is below 0).
  double worstFrecency_ = -1;
  uint32_t worstComponents_ = 0;
};

}  // namespace zev

#endif  // ZEV_COMMANDS_MATCH_TABLE_RANK_H_
