#include "commands/match_table_rank.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

namespace zev {

namespace {

// The backslashes in `path`, counted eight bytes a step, stopping once
// `enough` are seen (the count is then at least `enough`).
uint32_t Backslashes(std::string_view path, uint32_t enough) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  auto count = [](uint64_t w) {
    uint64_t x = w ^ (kOnes * '\\');  // a backslash is a zero byte
    uint64_t zero = ~(((x & kLow) + kLow) | x) & ~kLow;
    return static_cast<uint32_t>(((zero >> 7) * kOnes) >> 56);
  };
  uint32_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= path.size() && seen < enough; i += 8) {
    uint64_t w;
    std::memcpy(&w, path.data() + i, 8);
    seen += count(w);
  }
  if (i < path.size() && seen < enough) {
    uint64_t w = 0;  // zero bytes past the end are no backslash
    std::memcpy(&w, path.data() + i, path.size() - i);
    seen += count(w);
  }
  return seen;
}

}  // namespace

size_t PrefixHoldingBackslashes(std::string_view path, uint32_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    uint32_t seen = 0;
    for (size_t i = 0; i < path.size(); i += 8) {
      uint64_t w = 0;  // zero bytes past the end are no backslash
      std::memcpy(&w, path.data() + i, std::min<size_t>(8, path.size() - i));
      uint64_t x = w ^ (kOnes * '\\');
      uint64_t zero = ~(((x & kLow) + kLow) | x) & ~kLow;  // the top bit of each backslash
      uint32_t here = static_cast<uint32_t>(((zero >> 7) * kOnes) >> 56);
      if (seen + here < k) {
        seen += here;
        continue;
      }
      for (;; zero &= zero - 1) {
        if (++seen == k) return i + static_cast<size_t>(std::countr_zero(zero)) / 8 + 1;
      }
    }
    return std::string_view::npos;
  } else {
    uint32_t seen = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '\\' && ++seen == k) return i + 1;
    }
    return std::string_view::npos;
  }
}

bool FewerComponentsThan(std::string_view longPath, uint32_t bound) {
  uint32_t last = longPath.empty() || longPath.back() == '\\' ? 0 : 1;
  if (bound <= last) return false;
  return Backslashes(longPath, bound - last) < bound - last;
}

bool RanksBefore(const RankedCandidate& a, const RankedCandidate& b) {
  if (a.frecency != b.frecency) return a.frecency > b.frecency;
  if (a.exact != b.exact) return a.exact;
  if (a.components != b.components) return a.components < b.components;
  return a.order < b.order;
}

uint32_t PathComponents(std::string_view longPath) {
  uint32_t backslashes = Backslashes(longPath, UINT32_MAX);
  return backslashes + (longPath.empty() || longPath.back() == '\\' ? 0 : 1);
}

RankedCandidates::RankedCandidates(const UseCounts& uses, int64_t now, size_t limit)
    : uses_(uses), now_(now), limit_(limit) {}

void RankedCandidates::Clear() {
  entered_ = 0;
  paths_.clear();
  exact_.clear();
  used_.clear();
  usedHeap_.clear();
  unused_.clear();
  unusedHeap_.clear();
  usedFull_ = false;
  worstFrecency_ = 0;
  worstComponents_ = 0;
  unusedFull_ = false;
  worstUnusedComponents_ = 0;
  deepPrefix_.clear();
  belowDeep_ = false;
  mergeStarted_ = false;  // a walk that starts again merges from the first entry
  leaveOutUnused_ = false;
  floorSet_ = false;
  floorFrecency_ = 0;
  skipShared_ = SIZE_MAX;
  skipByte_ = -1;
  sharedUnknown_ = false;
  lastRef_ = 0;  // keyOrder_ stays: a walk that starts again is in key order too
  lastEntry_ = nullptr;
}

void RankedCandidates::Enter(RecordRef ref, bool exact, std::string_view longPath, uint32_t order) {
  if (exact) {
    exact_.push_back(MakeKept(ref, true, longPath, order, uses_.FrecencyOf(longPath, now_)));
    return;
  }
  if (limit_ == 0) {
    used_.push_back(MakeKept(ref, false, longPath, order, uses_.FrecencyOf(longPath, now_)));
    return;
  }
  // A partial candidate comes later in key order than every one kept, so
  // at equal frecency it ranks before the worst kept only with fewer
  // components. A used_ that is full takes only an entry of at least its
  // worst frecency: the use counts compare no other entry with the path.
  double frecency = 0;
  const UseEntry* entry = nullptr;
  if (usedFull_) {
    entry = uses_.FindAccepted(longPath, [this, &frecency](const UseEntry& e) {
      frecency = Frecency(e, now_);
      return frecency >= worstFrecency_;
    });
    if (entry == nullptr) return;  // none, or one that ranks after the worst kept
  } else {
    entry = uses_.Find(longPath);
    if (entry == nullptr) return EnterUnused(ref, longPath, order);
    frecency = Frecency(*entry, now_);
  }
  EnterUsed(ref, longPath, order, frecency);
}

void RankedCandidates::EnterUsed(RecordRef ref, std::string_view longPath, uint32_t order,
                                 double frecency) {
  if (limit_ == 0) {
    used_.push_back(MakeKept(ref, false, longPath, order, frecency));
    return;
  }
  if (frecency < floorFrecency_) return;  // left out (Complete)
  if (usedFull_ &&
      (frecency < worstFrecency_ ||
       (frecency == worstFrecency_ && !FewerComponentsThan(longPath, worstComponents_)))) {
    return;
  }
  KeepBounded(MakeKept(ref, false, longPath, order, frecency), &used_, &usedHeap_);
  if (used_.size() == limit_) {
    if (!usedFull_) {
      // No candidate without a use entry can be among the best now.
      usedFull_ = true;
      unused_.clear();
      unused_.shrink_to_fit();
      unusedHeap_.clear();
      unusedHeap_.shrink_to_fit();
      unusedFull_ = false;
      deepPrefix_.clear();
      belowDeep_ = false;
    }
    worstFrecency_ = usedHeap_.front().frecency;
    worstComponents_ = usedHeap_.front().components;
  }
}

void RankedCandidates::EnterRecordSlowly(RecordRef ref, std::string_view longPath, size_t shared) {
  if (!mergeStarted_) StartMerge();
  if (!merge_.Known()) return EnterCandidate(ref, false, longPath);
  if (sharedUnknown_) {
    shared = 0;
    sharedUnknown_ = false;
  }
  uint32_t order = entered_++;
  const UseEntry* entry = merge_.Seek(longPath, shared);
  if (entry != nullptr) {
    belowDeep_ = false;
    // Known at the first used record (a walk that soon matches never needs
    // it).
    if (!floorSet_) SetFloor();
    EnterUsed(ref, longPath, order, Frecency(*entry, now_));
  } else if (usedFull_ || leaveOutUnused_) {
    // Turned away: not among the best, or left out (Complete).
  } else if (unusedFull_ && ((belowDeep_ && shared >= deepPrefix_.size() &&
                              longPath.size() > deepPrefix_.size()) ||
                             BelowDeepPrefix(longPath))) {
    belowDeep_ = true;  // a run of records below a directory too deep for unused_
  } else {
    belowDeep_ = false;
    EnterUnused(ref, longPath, order);
  }
  skipShared_ = SIZE_MAX;
  skipByte_ = -1;
  size_t noEntry = merge_.NoEntryAbove();
  if (noEntry == SIZE_MAX) return;
  if (usedFull_ || leaveOutUnused_) {
    skipShared_ = noEntry;
    skipByte_ = merge_.NoEntryBelowByte();
  } else if (unusedFull_ && belowDeep_) {
    // Sharing more than deepPrefix_ with a path that begins with it: it
    // begins with it too, and is longer.
    skipShared_ = std::max(noEntry, deepPrefix_.size());
    if (skipShared_ == noEntry) skipByte_ = merge_.NoEntryBelowByte();
  }
}

void RankedCandidates::StartMerge() {
  mergeStarted_ = true;
  merge_ = UseMerge(uses_.InWalkOrder());
  // With as many use entries as the list holds, the best of every record
  // are most likely all used ones: the others are not kept until that is
  // known otherwise (Complete). Not so of the candidates a walk's tests
  // find.
  leaveOutUnused_ = !keyOrder_ && limit_ != 0 && uses_.Size() >= limit_;
}

void RankedCandidates::EnterInOrder(RecordRef ref, bool exact, std::string_view longPath) {
  if (!mergeStarted_) StartMerge();
  if (!merge_.Known()) {
    // A text file's counts: each candidate looked up.
    keyOrder_ = false;
    return EnterCandidate(ref, exact, longPath);
  }
  uint32_t order = entered_++;
  const UseEntry* entry = lastEntry_;
  if (ref != lastRef_ || entered_ == 1) {
    entry = merge_.Seek(longPath, 0);
    lastRef_ = ref;
    lastEntry_ = entry;
  }
  double frecency = entry == nullptr ? 0 : Frecency(*entry, now_);
  if (exact) {
    exact_.push_back(MakeKept(ref, true, longPath, order, frecency));
  } else if (entry != nullptr) {
    EnterUsed(ref, longPath, order, frecency);
  } else if (!usedFull_ && !(unusedFull_ && BelowDeepPrefix(longPath))) {
    EnterUnused(ref, longPath, order);
  }
}

void RankedCandidates::SetFloor() {
  floorSet_ = true;
  const UseWalkOrder& order = merge_.Order();
  if (!leaveOutUnused_ || order.size < limit_) return;
  // Nor are used ones below the limit-th frecency of all: when as many of
  // those are candidates, none below them can be among the best. The merge
  // leaves their entries out too: a record that has one is left out as one
  // without.
  std::vector<double> frecencies;
  frecencies.reserve(order.size);
  for (size_t i = 0; i < order.size; ++i) frecencies.push_back(Frecency(*order.Entry(i), now_));
  std::vector<double> sorted = frecencies;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(limit_ - 1),
                   sorted.end(), std::greater<>());
  floorFrecency_ = sorted[limit_ - 1];
  std::vector<bool> wanted(order.size);
  for (size_t i = 0; i < order.size; ++i) wanted[i] = frecencies[i] >= floorFrecency_;
  merge_.Want(std::move(wanted));
}

UseMerge::UseMerge(UseWalkOrder order) : order_(std::move(order)) {
  if (order_.known) (void)Step();
}

void UseMerge::Want(std::vector<bool> wanted) { wanted_ = std::move(wanted); }

bool UseMerge::Step() {
  // What the entry stepped to shares with the one before: the least that
  // any entry passed on the way shares with the one before it.
  size_t least = SIZE_MAX;
  for (;;) {
    if (!StepOne()) return false;
    least = std::min(least, useShared_);
    if (wanted_.empty() || wanted_[index_]) break;
  }
  useShared_ = least;
  return true;
}

bool UseMerge::StepOne() {
  ++index_;  // from SIZE_MAX to 0 at the first step
  std::string_view coded = order_.Coded();
  if (next_ >= coded.size()) {
    index_ = order_.size;
    return false;
  }
  // Checked when read (UseCounts::CodedPathsInOrder) or made so.
  auto shared = static_cast<uint8_t>(coded[next_]);
  auto rest = static_cast<uint8_t>(coded[next_ + 1]);
  // In pieces of 16 where both have room (a copy of a length known only
  // now is slow for so few bytes).
  const char* from = coded.data() + next_ + 2;
  if (next_ + 2 + size_t{rest} + 16 <= coded.size()) {
    for (size_t i = 0; i < rest; i += 16) std::memcpy(use_.data() + shared + i, from + i, 16);
  } else {
    std::memcpy(use_.data() + shared, from, rest);
  }
  useLength_ = size_t{shared} + rest;
  useShared_ = shared;
  next_ += 2 + size_t{rest};
  return true;
}

const UseEntry* UseMerge::SeekFrom(std::string_view path, size_t from) {
  ahead_ = true;
  if (index_ >= order_.size) {
    matched_ = 0;
    return nullptr;
  }
  const char* p = path.data();
  const char* u = use_.data();
  size_t c = from;
  for (;;) {
    size_t n = std::min(path.size(), useLength_);
    // Most paths differ from the use entry at the first byte compared.
    if (c < n && p[c] == u[c]) {
      ++c;
      while (c + 8 <= n && internal::LoadLittle64(p + c) == internal::LoadLittle64(u + c)) c += 8;
      while (c < n && p[c] == u[c]) ++c;
    }
    if (c == path.size() && c == useLength_) {
      // Found; the next use entry comes after it, sharing what its coding
      // says.
      const UseEntry* entry = order_.Entry(index_);
      matched_ = Step() ? useShared_ : 0;
      return entry;
    }
    if (c == path.size() ||
        (c < useLength_ && static_cast<uint8_t>(p[c]) < static_cast<uint8_t>(u[c]))) {
      matched_ = c;  // before the use entry
      return nullptr;
    }
    // After the use entry: no record has it. Nor the entries after it that
    // share more than c bytes with it; one that shares fewer comes after
    // the path.
    for (;;) {
      if (!Step()) {
        matched_ = 0;
        return nullptr;
      }
      if (useShared_ > c) continue;
      if (useShared_ < c) {
        matched_ = useShared_;
        return nullptr;
      }
      break;  // compared from byte c on
    }
  }
}

void RankedCandidates::EnterUnused(RecordRef ref, std::string_view longPath, uint32_t order) {
  if (limit_ == 0) {
    used_.push_back(MakeKept(ref, false, longPath, order, 0));
    return;
  }
  // Kept only while the best partial candidates are not all used ones,
  // among the best of those without a use entry.
  if (usedFull_ || (unusedFull_ && !FewerUnusedComponents(longPath))) return;
  KeepBounded(MakeKept(ref, false, longPath, order, 0), &unused_, &unusedHeap_);
  unusedFull_ = unused_.size() == limit_;
  if (unusedFull_) worstUnusedComponents_ = unusedHeap_.front().components;
}

bool RankedCandidates::FewerUnusedComponents(std::string_view longPath) {
  uint32_t bound = worstUnusedComponents_;
  if (bound < 2) return FewerComponentsThan(longPath, bound);
  // A path with a byte after its (bound - 1)th backslash has at least
  // `bound` components; so has every longer path that begins with the same
  // bytes up to that backslash, and the walk's paths come in key order,
  // sharing their parents' paths.
  if (BelowDeepPrefix(longPath)) {
    belowDeep_ = true;
    return false;
  }
  size_t deep = PrefixHoldingBackslashes(longPath, bound - 1);
  if (deep == std::string_view::npos || deep == longPath.size()) return true;
  deepPrefix_.assign(longPath.substr(0, deep));
  belowDeep_ = true;
  return false;
}

RankedCandidates::Kept RankedCandidates::MakeKept(RecordRef ref, bool exact,
                                                  std::string_view longPath, uint32_t order,
                                                  double frecency) {
  Kept c;
  c.frecency = frecency;
  c.components = PathComponents(longPath);
  c.order = order;
  c.ref = ref;
  c.pathOffset = static_cast<uint32_t>(paths_.size());
  c.pathLength = static_cast<uint32_t>(longPath.size());
  c.exact = exact;
  paths_.append(longPath);
  return c;
}

void RankedCandidates::KeepBounded(const Kept& c, std::vector<Kept>* kept,
                                   std::vector<HeapKey>* heap) {
  HeapKey key{c.frecency, c.components, c.order, static_cast<uint32_t>(kept->size())};
  if (kept->size() < limit_) {
    // Made a heap only once full: until then nothing is given up.
    kept->push_back(c);
    heap->push_back(key);
    if (heap->size() == limit_) std::make_heap(heap->begin(), heap->end(), KeyBefore);
    return;
  }
  // The worst kept gives its place up: the new key goes to the top and
  // sinks below every worse one.
  HeapKey* h = heap->data();
  assert(KeptBefore(c, (*kept)[h[0].slot]));
  key.slot = h[0].slot;
  (*kept)[key.slot] = c;
  size_t n = heap->size();
  size_t at = 0;
  for (size_t child = 1; child < n; child = 2 * at + 1) {
    if (child + 1 < n && KeyBefore(h[child], h[child + 1])) ++child;
    if (!KeyBefore(key, h[child])) break;
    h[at] = h[child];
    at = child;
  }
  h[at] = key;
}

std::vector<const RankedCandidates::Kept*> RankedCandidates::BestKept() const {
  auto before = [](const Kept* a, const Kept* b) { return KeptBefore(*a, *b); };
  auto sorted = [&](const std::vector<Kept>& kept) {
    std::vector<const Kept*> out;
    out.reserve(kept.size());
    for (const Kept& c : kept) out.push_back(&c);
    std::sort(out.begin(), out.end(), before);
    return out;
  };
  std::vector<const Kept*> exact = sorted(exact_);
  if (limit_ != 0 && exact.size() > limit_) exact.resize(limit_);
  // Every used candidate ranks before every unused one.
  std::vector<const Kept*> partial = sorted(used_);
  std::vector<const Kept*> unused = sorted(unused_);
  partial.insert(partial.end(), unused.begin(), unused.end());
  if (limit_ != 0 && exact.size() + partial.size() > limit_) partial.resize(limit_ - exact.size());
  std::vector<const Kept*> best;
  best.reserve(exact.size() + partial.size());
  std::merge(exact.begin(), exact.end(), partial.begin(), partial.end(), std::back_inserter(best),
             before);
  return best;
}

std::vector<RankedCandidate> RankedCandidates::Best() const {
  std::vector<RankedCandidate> best;
  for (const Kept* k : BestKept()) {
    RankedCandidate c;
    c.ref = k->ref;
    c.exact = k->exact;
    c.frecency = k->frecency;
    c.components = k->components;
    c.order = k->order;
    c.longPath = PathOf(*k);
    best.push_back(std::move(c));
  }
  return best;
}

void RankedCandidates::FillTable(MatchTable* table, std::vector<Text>* longPaths) const {
  assert(limit_ != 0 && limit_ <= MatchTable::kMatchTableSize);
  table->Clear();
  if (longPaths != nullptr) longPaths->clear();
  for (const Kept* k : BestKept()) {
    (void)table->Enter(k->ref, k->exact);
    if (longPaths != nullptr) longPaths->emplace_back(PathOf(*k));
  }
}

}  // namespace zev
