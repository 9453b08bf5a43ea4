#include "commands/match_table_rank.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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
  exact_.clear();
  partial_.clear();
  heap_.clear();
  worstFrecency_ = -1;
  worstComponents_ = 0;
}

void RankedCandidates::Enter(RecordRef ref, bool exact, std::string_view longPath) {
  uint32_t order = entered_++;
  double frecency = uses_.FrecencyOf(longPath, now_);
  // A full heap keeps a partial candidate only when it ranks before the
  // worst kept. It comes later in key order than every one kept, so at
  // equal frecency it needs fewer components.
  if (!exact && frecency <= worstFrecency_ &&
      (frecency < worstFrecency_ || !FewerComponentsThan(longPath, worstComponents_))) {
    return;
  }
  Keep(ref, exact, longPath, order, frecency);
}

void RankedCandidates::Keep(RecordRef ref, bool exact, std::string_view longPath, uint32_t order,
                            double frecency) {
  RankedCandidate c;
  c.ref = ref;
  c.exact = exact;
  c.order = order;
  c.frecency = frecency;
  c.components = PathComponents(longPath);
  c.longPath = longPath;
  if (exact) {
    exact_.push_back(std::move(c));
    return;
  }
  if (limit_ == 0) {
    partial_.push_back(std::move(c));
    return;
  }
  HeapKey key{c.frecency, c.components, c.order, static_cast<uint32_t>(partial_.size())};
  if (partial_.size() < limit_) {
    partial_.push_back(std::move(c));
  } else {
    assert(RanksBefore(c, partial_[heap_.front().slot]));
    std::pop_heap(heap_.begin(), heap_.end(), KeyBefore);
    key.slot = heap_.back().slot;
    heap_.pop_back();
    partial_[key.slot] = std::move(c);
  }
  heap_.push_back(key);
  std::push_heap(heap_.begin(), heap_.end(), KeyBefore);
  if (partial_.size() == limit_) {
    worstFrecency_ = heap_.front().frecency;
    worstComponents_ = heap_.front().components;
  }
}

std::vector<RankedCandidate> RankedCandidates::Best() const {
  std::vector<RankedCandidate> exact = exact_;
  std::sort(exact.begin(), exact.end(), RanksBefore);
  if (limit_ != 0 && exact.size() > limit_) exact.resize(limit_);
  std::vector<RankedCandidate> partial = partial_;
  std::sort(partial.begin(), partial.end(), RanksBefore);
  if (limit_ != 0 && exact.size() + partial.size() > limit_) partial.resize(limit_ - exact.size());
  std::vector<RankedCandidate> best;
  best.reserve(exact.size() + partial.size());
  std::merge(exact.begin(), exact.end(), partial.begin(), partial.end(), std::back_inserter(best),
             RanksBefore);
  return best;
}

void RankedCandidates::FillTable(MatchTable* table, std::vector<Text>* longPaths) const {
  assert(limit_ != 0 && limit_ <= MatchTable::kMatchTableSize);
  table->Clear();
  if (longPaths != nullptr) longPaths->clear();
  for (RankedCandidate& c : Best()) {
    (void)table->Enter(c.ref, c.exact);
    if (longPaths != nullptr) longPaths->push_back(std::move(c.longPath));
  }
}

}  // namespace zev
