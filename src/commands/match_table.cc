#include "commands/match_table.h"

namespace zev {

void MatchTable::Clear() {
  entries_.fill(-1);
  exact_.fill(false);
  matchCount_ = 0;
  exactMatchCount_ = 0;
  exactMatchIndex_ = -1;
}

bool MatchTable::Enter(RecordRef ref, bool exact) {
  if (Full()) {
    if (!exact) return false;
    // The last partial entry gives its place up; with none, every entry is
    // an exact match already and the table keeps the first 1000 of them.
    int last = kMatchTableSize - 1;
    while (last >= 0 && exact_[last]) --last;
    if (last < 0) return false;
    for (int i = last; i + 1 < kMatchTableSize; ++i) {
      entries_[i] = entries_[i + 1];
      exact_[i] = exact_[i + 1];
    }
    --matchCount_;
    // The exact entries behind it moved up one place: the last of them is
    // the new entry, entered below.
  }
  entries_[matchCount_] = ref;
  exact_[matchCount_] = exact;
  ++matchCount_;
  if (exact) {
    ++exactMatchCount_;
    exactMatchIndex_ = matchCount_;
  }
  return true;
}

RecordRef MatchTable::RecordAt(int i) const {
  // Bounded by capacity, not by the count: an unused position inside the table still reads the -1
  // that Clear stored.
  if (i < 1 || i > kMatchTableSize) return -1;
  return entries_[i - 1];
}

bool MatchTable::IsExact(int i) const {
  if (i < 1 || i > kMatchTableSize) return false;
  return exact_[i - 1];
}

bool MatchTable::CheckInvariants() const {
  if (matchCount_ > kMatchTableSize) return false;
  uint16_t marked = 0;
  int lastMarked = -1;
  for (int i = 1; i <= kMatchTableSize; ++i) {
    bool inUse = i <= matchCount_;
    if (!inUse && (entries_[i - 1] != -1 || exact_[i - 1])) return false;
    if (inUse && exact_[i - 1]) {
      ++marked;
      lastMarked = i;
    }
  }
  if (marked != exactMatchCount_) return false;
  // The last one entered is the highest marked position, since entries are
  // only ever appended.
  return exactMatchIndex_ == lastMarked;
}

}  // namespace zev
