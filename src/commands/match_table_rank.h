// The ranked order of CD's candidates (ZEVORDER=use): by frecency (the use
// score weighted by the last visit, database/use_counts.h), then exact
// before partial matches, then fewer path components, then key order. The
// walk hands every candidate to RankedCandidates, which keeps the best ones
// as it goes: every exact match (up to the limit) and the best partial
// ones, so that the list it fills holds the best `limit` candidates and
// always every exact match. A candidate the walk's tests found is looked up
// in the use counts; a walk that hands over every record in key order (the
// fallback's candidates) has the use entries merged in instead (UseMerge),
// so that most records cost a comparison or two and no look-up.
#ifndef ZEV_COMMANDS_MATCH_TABLE_RANK_H_
#define ZEV_COMMANDS_MATCH_TABLE_RANK_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The length of the shortest prefix of `path` that holds `k` backslashes
// (eight bytes a step), or npos when the path holds fewer. REQUIRES: k > 0.
size_t PrefixHoldingBackslashes(std::string_view path, uint32_t k);

// A walk's merge with the use entries: the walk asks for each of its paths
// in ascending byte order (key order), and the merge steps through the use
// entries in their paths' order beside it. A path that shares more first
// bytes with the path asked before than that one shares with the next use
// entry comes before that entry too: it is answered with one comparison.
class UseMerge {
 public:
  UseMerge() = default;
  explicit UseMerge(UseWalkOrder order);
  // Whether the use entries' order is known (else nothing may be asked).
  bool Known() const { return order_.known; }
  const UseWalkOrder& Order() const { return order_; }
  // From the next entry on, the merge stops only at the i-th entry of the
  // order where wanted[i]: a path that has an entry not wanted is answered
  // as one without. REQUIRES: Order().size long.
  void Want(std::vector<bool> wanted);
  // A path asked next that shares more than this many first bytes with the
  // one asked before has no entry (SIZE_MAX: none known).
  size_t NoEntryAbove() const { return ahead_ ? matched_ : SIZE_MAX; }
  // Nor one that shares exactly NoEntryAbove() bytes with it and has a
  // byte below this one next (-1: none is known).
  int NoEntryBelowByte() const {
    if (!ahead_) return -1;
    if (index_ >= order_.size) return 256;
    return matched_ < useLength_ ? static_cast<uint8_t>(use_[matched_]) : -1;
  }
  // The entry of `path`, or null. Its first `shared` bytes are known to be
  // those of the path asked before (0: not known).
  // REQUIRES: Known(); `path` comes after the path asked before in byte
  // order.
  const UseEntry* Seek(std::string_view path, size_t shared) {
    if (ahead_ && shared > matched_) return nullptr;
    return SeekFrom(path, ahead_ ? std::min(shared, matched_) : 0);
  }

 private:
  // Seek, knowing that the first `from` bytes of `path` are the use entry's.
  const UseEntry* SeekFrom(std::string_view path, size_t from);
  // Steps to the next use entry wanted; false past the last.
  bool Step();
  // Steps to the next use entry.
  bool StepOne();

  UseWalkOrder order_;
  // The use entry in use_ (order_.entries.size(): none left; SIZE_MAX
  // before the first).
  size_t index_ = SIZE_MAX;
  std::vector<bool> wanted_;  // empty: every entry
  size_t next_ = 0;           // where the next entry's coding begins in order_.coded
  std::array<char, kMaxLongPath + 16> use_{};  // room for Step's last piece
  size_t useLength_ = 0;
  size_t useShared_ = 0;  // how many first bytes use_ shares with the entry before
  // The path asked before comes before use_ (before every entry when none
  // is left) and shares exactly its first matched_ bytes (0 past the
  // last); ahead_ false before the first path.
  bool ahead_ = false;
  size_t matched_ = 0;
};

// Invariants: exact_ holds every exact match entered (at most `limit` of
// them are kept at the end). With a limit: used_ holds at most `limit`
// partial candidates that have a use entry, the best entered, and
// usedHeap_ one key for each of them, as a heap whose top is the worst;
// while used_ is not full, unused_ holds at most `limit` partial candidates
// without one, the best entered (fewest components, then the first), and
// unusedHeap_ one key for each, alike; once used_ is full, unused_ is empty
// (no partial candidate without a use entry can then be among the best).
// Without a limit every partial candidate is in used_ and the heaps are
// empty. Every kept candidate's long path lies in paths_.
class RankedCandidates final : public CandidateSink {
 public:
  // `uses` must outlive this. `limit` 0: every candidate is kept (the list
  // for scripts).
  RankedCandidates(const UseCounts& uses, int64_t now, size_t limit);

  // Inline, and without a call on its common path: once the best partial
  // candidates are all used directories, those the use counts have no
  // entry for (most) are turned away by one look at their filter, with no
  // other work.
  void EnterCandidate(RecordRef ref, bool exact, std::string_view longPath) override {
    if (keyOrder_) return EnterInOrder(ref, exact, longPath);
    uint32_t order = entered_++;
    belowDeep_ = false;
    // The merge is not told of this path: the next record's shared prefix
    // is with this one, not with the path it was asked last.
    skipShared_ = SIZE_MAX;
    skipByte_ = -1;
    sharedUnknown_ = true;
    if (!exact && !uses_.MayHave(longPath)) {
      // No use entry: not kept once the best partial candidates are all
      // used directories, nor when a shallower one is kept in its place.
      if (usedFull_) return;
      if (unusedFull_ && BelowDeepPrefix(longPath)) {
        belowDeep_ = true;
        return;
      }
      EnterUnused(ref, longPath, order);
      return;
    }
    Enter(ref, exact, longPath, order);
  }
  // From now on the candidates come in key order (from the first again
  // after a Clear), a record
  // entered more than once (by its sounds) one time after another:
  // EnterCandidate merges the use entries in (UseMerge) and the counts are
  // never looked up, so they need no index. Not with EnterRecord.
  void CandidatesInKeyOrder() { keyOrder_ = true; }
  // EnterCandidate of a partial candidate, for a walk that hands over every
  // record in key order: `shared` first bytes of `longPath` are known to be
  // those of the path entered before (0: not known). A run of records below
  // a directory too deep for unused_ is then turned away one look each.
  // The use entries are merged with the walk (UseMerge), so that a record
  // without one costs no look-up.
  // REQUIRES: the records come in ascending byte order of their paths.
  void EnterRecord(RecordRef ref, std::string_view longPath, size_t shared) {
    if (shared > skipShared_ || (shared == skipShared_ && shared < longPath.size() &&
                                 static_cast<uint8_t>(longPath[shared]) < skipByte_)) {
      ++entered_;  // turned away as the record before it was
      return;
    }
    EnterRecordSlowly(ref, longPath, shared);
  }
  // False when EnterRecord left candidates without a use entry out and
  // used_ did not fill: Best() may then lack some of the best, and the walk
  // must be made again through EnterCandidate (into a collector of its
  // own). Always true of candidates entered through EnterCandidate alone.
  bool Complete() const { return !leaveOutUnused_ || usedFull_; }
  // Every candidate is considered, so no walk stops early.
  bool Full() const override { return false; }
  void Clear() override;
  bool Empty() const override { return exact_.empty() && used_.empty() && unused_.empty(); }

  // The candidates kept, in the ranked order: every exact match (the best
  // `limit` of them when there are more), and the best partial ones in the
  // places left, `limit` in all.
  std::vector<RankedCandidate> Best() const;
  // Fills `table` (cleared first) with Best() in its order; `longPaths`
  // (when not null) gets their long paths, entry i at index i - 1.
  // REQUIRES: the limit is at most MatchTable::kMatchTableSize.
  void FillTable(MatchTable* table, std::vector<Text>* longPaths = nullptr) const;

 private:
  // A candidate kept; its long path is paths_'s bytes [pathOffset,
  // pathOffset + pathLength).
  struct Kept {
    double frecency;
    uint32_t components;
    uint32_t order;
    RecordRef ref;
    uint32_t pathOffset;
    uint32_t pathLength;
    bool exact;
  };
  static bool KeptBefore(const Kept& a, const Kept& b) {
    if (a.frecency != b.frecency) return a.frecency > b.frecency;
    if (a.exact != b.exact) return a.exact;
    if (a.components != b.components) return a.components < b.components;
    return a.order < b.order;
  }
  // What the order of partial candidates looks at, and the place in used_
  // or unused_: the heaps move these, not the candidates.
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

  void Enter(RecordRef ref, bool exact, std::string_view longPath, uint32_t order);
  // EnterRecord past its first test; ends with skipShared_ set anew.
  void EnterRecordSlowly(RecordRef ref, std::string_view longPath, size_t shared);
  // A partial candidate with a use entry of this frecency.
  void EnterUsed(RecordRef ref, std::string_view longPath, uint32_t order, double frecency);
  void StartMerge();
  // EnterCandidate in key order.
  void EnterInOrder(RecordRef ref, bool exact, std::string_view longPath);
  // Sets floorFrecency_ (with leaveOutUnused_), and has the merge leave out
  // the entries below it.
  void SetFloor();
  // A partial candidate that has no use entry.
  void EnterUnused(RecordRef ref, std::string_view longPath, uint32_t order);
  // Whether `longPath` is longer than deepPrefix_ and begins with it: it is
  // then too deep for unused_ (eight bytes a step, inline: while unused_
  // is full and used_ is not, a walk asks it of most records).
  bool BelowDeepPrefix(std::string_view longPath) const {
    size_t n = deepPrefix_.size();
    if (n == 0 || longPath.size() <= n) return false;
    const char* a = longPath.data();
    const char* b = deepPrefix_.data();
    if (n < 8) return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (internal::LoadLittle64(a + i) != internal::LoadLittle64(b + i)) return false;
    }
    return internal::LoadLittle64(a + n - 8) == internal::LoadLittle64(b + n - 8);
  }
  // FewerComponentsThan(longPath, worstUnusedComponents_), remembering in
  // deepPrefix_ what proved a path too deep.
  bool FewerUnusedComponents(std::string_view longPath);
  Kept MakeKept(RecordRef ref, bool exact, std::string_view longPath, uint32_t order,
                double frecency);
  // Keeps `c` in `kept` under the heap `heap` of at most limit_ keys, in the
  // place of the worst when it is full. REQUIRES: `c` ranks before the worst.
  void KeepBounded(const Kept& c, std::vector<Kept>* kept, std::vector<HeapKey>* heap);
  // The kept candidates of Best(), in its order.
  std::vector<const Kept*> BestKept() const;
  std::string_view PathOf(const Kept& c) const {
    return std::string_view(paths_).substr(c.pathOffset, c.pathLength);
  }

  const UseCounts& uses_;
  int64_t now_;
  size_t limit_;
  uint32_t entered_ = 0;
  Text paths_;  // the long paths of the candidates kept (and of some given up)
  std::vector<Kept> exact_;
  std::vector<Kept> used_;
  std::vector<HeapKey> usedHeap_;
  std::vector<Kept> unused_;
  std::vector<HeapKey> unusedHeap_;
  // used_ is full (with a limit): its worst candidate's frecency (above 0)
  // and components.
  bool usedFull_ = false;
  double worstFrecency_ = 0;
  uint32_t worstComponents_ = 0;
  // unused_ is full: its worst candidate's components.
  bool unusedFull_ = false;
  uint32_t worstUnusedComponents_ = 0;
  // Empty, or a prefix (up to a backslash) of a path turned away by
  // FewerUnusedComponents, holding at least worstUnusedComponents_ - 1
  // backslashes.
  Text deepPrefix_;
  // The path entered last was turned away as one that begins with
  // deepPrefix_.
  bool belowDeep_ = false;
  // EnterRecord's merge, made at its first record.
  bool mergeStarted_ = false;
  UseMerge merge_;
  // A record given to EnterRecord whose path shares more than this many
  // first bytes with the record's before is turned away at once: it comes
  // before the next use entry (as the merge knows it), so has none, and
  // either used_ is full or it lies below deepPrefix_ as the record before
  // did. SIZE_MAX when not known.
  size_t skipShared_ = SIZE_MAX;
  // EnterCandidate came last: the next record's `shared` is not with the
  // path the merge was asked last.
  bool sharedUnknown_ = false;
  // CandidatesInKeyOrder; the record entered last and its use entry.
  bool keyOrder_ = false;
  RecordRef lastRef_ = 0;
  const UseEntry* lastEntry_ = nullptr;
  // A record that shares exactly skipShared_ bytes with the one before and
  // has a byte below this one next is turned away too (-1: none).
  int skipByte_ = -1;
  // EnterRecord keeps no partial candidate without a use entry until used_
  // is full (the counts hold at least `limit` entries).
  bool leaveOutUnused_ = false;
  // And no used one of a lower frecency than this (0: every one is kept).
  double floorFrecency_ = 0;
  bool floorSet_ = false;
};

}  // namespace zev

#endif  // ZEV_COMMANDS_MATCH_TABLE_RANK_H_
