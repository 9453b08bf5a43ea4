#include "commands/match_table_rank.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <utility>

namespace zev {
namespace {

// The heap's order: the worst candidate on top.
bool HeapOrder(const RankedCandidate& a, const RankedCandidate& b) { return RanksBefore(a, b); }

}  // namespace

bool FewerComponentsThan(std::string_view longPath, uint32_t bound) {
  uint32_t seen = longPath.empty() || longPath.back() == '\\' ? 0 : 1;
  const char* p = longPath.data();
  const char* end = p + longPath.size();
  while (seen < bound) {
    const void* at = std::memchr(p, '\\', static_cast<size_t>(end - p));
    if (at == nullptr) return true;
    ++seen;
    p = static_cast<const char*>(at) + 1;
  }
  return false;
}

bool RanksBefore(const RankedCandidate& a, const RankedCandidate& b) {
  if (a.frecency != b.frecency) return a.frecency > b.frecency;
  if (a.exact != b.exact) return a.exact;
  if (a.components != b.components) return a.components < b.components;
  return a.order < b.order;
}

uint32_t PathComponents(std::string_view longPath) {
  auto backslashes = static_cast<uint32_t>(std::count(longPath.begin(), longPath.end(), '\\'));
  return backslashes + (longPath.empty() || longPath.back() == '\\' ? 0 : 1);
}

RankedCandidates::RankedCandidates(const UseCounts& uses, int64_t now, size_t limit)
    : uses_(uses), now_(now), limit_(limit) {}

void RankedCandidates::Clear() {
  entered_ = 0;
  exact_.clear();
  partial_.clear();
  worstFrecency_ = -1;
  worstComponents_ = 0;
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
  if (partial_.size() < limit_) {
    partial_.push_back(std::move(c));
    std::push_heap(partial_.begin(), partial_.end(), HeapOrder);
  } else {
    assert(RanksBefore(c, partial_.front()));
    std::pop_heap(partial_.begin(), partial_.end(), HeapOrder);
    partial_.back() = std::move(c);
    std::push_heap(partial_.begin(), partial_.end(), HeapOrder);
  }
  if (partial_.size() == limit_) {
    worstFrecency_ = partial_.front().frecency;
    worstComponents_ = partial_.front().components;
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
