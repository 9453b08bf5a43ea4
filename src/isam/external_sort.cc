// The bounded sort: runs sorted in memory, appended to a run file as
// (shared u8, suffix length u8, suffix, record reference i32) entries, each
// key given as the bytes it shares with the key before it in its run and the
// rest (sorted paths share most of theirs, so a run takes a fraction of its
// keys' bytes), and merged through a heap of one cursor a run.
//
// A run is sorted by the bytes of its keys fifteen at a time (a most
// significant digit first sort): at each depth every entry gets a 128-bit
// rank of its next fifteen bytes and whether the key goes on, the entries are
// ordered by rank (a linear check first: keys gathered in the order of a
// tree walk are mostly in order already), and each group of equal ranks
// whose keys go on is sorted at the next depth. Comparisons are of integers
// held in the entries, so the keys' long shared prefixes (the paths of one
// directory) are read once a depth and not once a comparison.
#include "isam/external_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "isam/errors.h"
#include "isam/file_names.h"
#include "isam/format.h"
#include "isam/page_cache.h"
#include "isam/reorg_files.h"

namespace zev::isam {

using platform::DosCode;
using platform::kDosOk;

namespace {

constexpr size_t kEntryOverhead = 2 + 4;  // shared and suffix length, record reference
constexpr size_t kWriteBytes = size_t{1} << 20;
constexpr size_t kMinReadBytes = size_t{64} << 10;
constexpr size_t kMaxReadBytes = size_t{1} << 20;
// The key bytes one rank holds, and the rank's low byte for a key that goes
// on past them.
constexpr size_t kRankBytes = 15;
constexpr uint64_t kGoesOn = 16;
// Ranges this short are sorted by comparing their keys directly.
constexpr size_t kSmallRange = 16;
// How many entries ahead a walk in sorted order asks for a key's bytes.
constexpr ptrdiff_t kPrefetchAhead = 8;

void Prefetch(const char* at) { __builtin_prefetch(at); }

bool Before(std::string_view aKey, RecordRef aRef, std::string_view bKey, RecordRef bRef) {
  // std::string_view compares as unsigned bytes, a shorter prefix first.
  int c = aKey.compare(bKey);
  return c != 0 ? c < 0 : aRef < bRef;
}

uint64_t BigEndian64(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

// The rank of `key` at `depth` (REQUIRES: depth <= key.size()): its fifteen
// bytes from `depth` on (zeros past its end), most significant first, and
// in the low byte how many of them the key has, or kGoesOn when it has more.
// Ranks compare as the keys do, for keys that agree before `depth`; keys of
// equal rank below kGoesOn are equal.
void RunEntry::RankAt(std::string_view key, size_t depth) {
  assert(depth <= key.size());
  const size_t left = key.size() - depth;
  const char* at = key.data() + depth;
  if (left >= 16) {
    high = BigEndian64(at);
    low = BigEndian64(at + 8);
  } else {
    char bytes[16] = {};
    std::memcpy(bytes, at, left);
    high = BigEndian64(bytes);
    low = BigEndian64(bytes + 8);
  }
  low = (low & ~uint64_t{0xFF}) | (left > kRankBytes ? kGoesOn : left);
}

namespace {}  // namespace

Text SortFileName(std::string_view dataName, int number) {
  assert(number >= 1 && number <= 99);
  char extension[4];
  std::snprintf(extension, sizeof extension, "S%02d", number);
  return WithExtension(dataName, extension);
}

SortRunFile::SortRunFile(platform::FileSystem& files, Text path)
    : files_(files), path_(std::move(path)) {}

SortRunFile::~SortRunFile() {
  // A destructor has no one to tell; the callers that care call Discard.
  (void)Discard();
}

int16_t SortRunFile::Append(const uint8_t* bytes, size_t n, uint64_t* offset) {
  if (file_ == nullptr) {
    if (DosCode rc = files_.CreateFile(path_, &file_); rc != kDosOk) {
      file_.reset();
      return MapDosError(FileOperation::kCreate, rc);
    }
  }
  *offset = size_;
  if (int16_t error = WriteExactly(*file_, size_, bytes, n); error != 0) return error;
  size_ += n;
  return 0;
}

int16_t SortRunFile::Read(uint64_t offset, uint8_t* into, size_t n) {
  if (file_ == nullptr) return kErrRead;
  return ReadExactly(*file_, offset, into, n);
}

int16_t SortRunFile::Discard() {
  if (file_ == nullptr) return 0;
  int16_t error = CloseFile(&file_);
  DosCode rc = files_.DeleteFile(path_);
  if (error == 0 && rc != kDosOk) error = MapDosError(FileOperation::kDelete, rc);
  size_ = 0;
  return error;
}

// One spilled run being read: the entry at the front of its buffer.
class ExternalSorter::Cursor {
 public:
  Cursor(SortRunFile& file, const Run& run, size_t bufferBytes)
      : file_(file),
        pos_(run.begin),
        end_(run.end),
        buffer_(static_cast<size_t>(std::min<uint64_t>(bufferBytes, run.end - run.begin))) {}

  bool AtEnd() const { return atEnd_; }
  std::string_view Key() const { return {key_.data(), keyLength_}; }
  RecordRef Ref() const { return ref_; }

  // Moves to the next entry (the first one on the first call).
  [[nodiscard]] int16_t Advance() {
    at_ += used_;
    used_ = 0;
    if (at_ == filled_ && pos_ == end_) {
      atEnd_ = true;
      return 0;
    }
    if (int16_t error = Ensure(2); error != 0) return error;
    const size_t shared = buffer_[at_];
    const size_t suffix = buffer_[at_ + 1];
    // More shared than the key before has, or a key too long: the file is
    // not what was written.
    if (shared > keyLength_ || shared + suffix > kSortMaxKey) return kErrRead;
    if (int16_t error = Ensure(2 + suffix + 4); error != 0) return error;
    std::memcpy(key_.data() + shared, buffer_.data() + at_ + 2, suffix);
    keyLength_ = shared + suffix;
    ref_ = GetI32(buffer_.data() + at_ + 2 + suffix);
    used_ = 2 + suffix + 4;
    return 0;
  }

 private:
  // At least `n` bytes from at_ on in the buffer.
  [[nodiscard]] int16_t Ensure(size_t n) {
    if (filled_ - at_ >= n) return 0;
    std::memmove(buffer_.data(), buffer_.data() + at_, filled_ - at_);
    filled_ -= at_;
    at_ = 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - filled_, end_ - pos_));
    if (int16_t error = file_.Read(pos_, buffer_.data() + filled_, want); error != 0) {
      return error;
    }
    pos_ += want;
    filled_ += want;
    // An entry cut off by the end of its run: the file is not what was written.
    return filled_ - at_ >= n ? int16_t{0} : int16_t{kErrRead};
  }

  SortRunFile& file_;
  uint64_t pos_;  // the next byte of the run to read
  uint64_t end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
  size_t used_ = 0;  // the current entry's bytes at at_
  bool atEnd_ = false;
  std::array<char, kSortMaxKey> key_{};
  size_t keyLength_ = 0;
  RecordRef ref_ = 0;
};

namespace {

std::unique_ptr<SortMemory> OwnMemoryUnless(SortMemory* shared) {
  return shared != nullptr ? nullptr : std::make_unique<SortMemory>();
}

}  // namespace

ExternalSorter::ExternalSorter(platform::FileSystem& files, Text path, size_t runBytes,
                               SortMemory* memory)
    : ownFile_(std::make_unique<SortRunFile>(files, std::move(path))),
      file_(*ownFile_),
      ownMemory_(OwnMemoryUnless(memory)),
      sharedMemory_(memory != nullptr),
      arena_(sharedMemory_ ? memory->arena : ownMemory_->arena),
      entries_(sharedMemory_ ? memory->entries : ownMemory_->entries),
      runBytes_(runBytes) {}

ExternalSorter::ExternalSorter(SortRunFile& runs, size_t runBytes, SortMemory* memory)
    : file_(runs),
      ownMemory_(OwnMemoryUnless(memory)),
      sharedMemory_(memory != nullptr),
      arena_(sharedMemory_ ? memory->arena : ownMemory_->arena),
      entries_(sharedMemory_ ? memory->entries : ownMemory_->entries),
      runBytes_(runBytes) {}

ExternalSorter::~ExternalSorter() {
  // A destructor has no one to tell; the callers that care call Discard.
  (void)Discard();
}

int16_t ExternalSorter::Failed(int16_t error) {
  error_ = error;
  return error;
}

int16_t ExternalSorter::Add(std::string_view key, RecordRef ref) {
  if (error_ != 0) return error_;
  assert(!finished_);
  assert(key.size() <= kSortMaxKey);
  const size_t used = arena_.size() + entries_.size() * sizeof(RunEntry);
  const size_t more = 1 + key.size() + sizeof(RunEntry);
  if (!entries_.empty() && used + more > runBytes_) {
    if (int16_t error = Spill(false); error != 0) return Failed(error);
  }
  if (entries_.empty() && arena_.capacity() < runBytes_) {
    // Address space only: the pages are taken as the run fills them.
    arena_.reserve(std::min(runBytes_, size_t{UINT32_MAX}));
    entries_.reserve(runBytes_ / (1 + sizeof(RunEntry)) + 1);
  }
  assert(arena_.size() + 1 + key.size() <= UINT32_MAX);
  // The first rank while the key is at hand: the sort's first pass then
  // reads no key.
  assert(holding_ || entries_.empty());  // a shared buffer another sort left full
  holding_ = true;
  RunEntry& e = entries_.emplace_back();
  e.RankAt(key, 0);
  e.offset = static_cast<uint32_t>(arena_.size());
  e.ref = ref;
  arena_.push_back(static_cast<char>(key.size()));
  arena_.append(key);
  ++count_;
  return 0;
}

namespace {

// The entries [first, last) of keys in `arena` that agree in their first
// `depth` bytes, put in order; `*equal` set when two keys are the same.
void SortRange(const char* arena, RunEntry* first, RunEntry* last, size_t depth, bool* equal) {
  auto keyOf = [arena](const RunEntry& e) {
    return std::string_view(arena + e.offset + 1, static_cast<uint8_t>(arena[e.offset]));
  };
  const size_t n = static_cast<size_t>(last - first);
  if (n < 2) return;
  if (n <= kSmallRange) {
    // Insertion sort on the keys from `depth` on (the bytes before agree).
    for (RunEntry* i = first + 1; i != last; ++i) {
      RunEntry e = *i;
      std::string_view key = keyOf(e).substr(depth);
      RunEntry* j = i;
      while (j != first && Before(key, e.ref, keyOf(j[-1]).substr(depth), j[-1].ref)) {
        *j = j[-1];
        --j;
      }
      *j = e;
    }
    for (RunEntry* i = first + 1; i != last && !*equal; ++i) {
      *equal = keyOf(*i).substr(depth) == keyOf(i[-1]).substr(depth);
    }
    return;
  }
  auto rankLess = [](const RunEntry& a, const RunEntry& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  };
  size_t descents = 0;
  for (RunEntry* e = first; e != last; ++e) {
    // The keys lie where they were added, not in this order: fetched ahead.
    if (depth > 0 && last - e > kPrefetchAhead) Prefetch(arena + e[kPrefetchAhead].offset + depth);
    if (depth > 0) e->RankAt(keyOf(*e), depth);
    if (e != first && rankLess(*e, e[-1])) ++descents;
  }
  if (descents > 0 && descents <= n / 3) {
    // Mostly in order (the keys of a walk, where a few entries stand after
    // the subtree of a sibling that sorts after them): its ascending runs
    // merged pairwise.
    std::vector<RunEntry*> starts{first};
    for (RunEntry* e = first + 1; e != last; ++e) {
      if (rankLess(*e, e[-1])) starts.push_back(e);
    }
    while (starts.size() > 1) {
      std::vector<RunEntry*> merged;
      for (size_t i = 0; i < starts.size(); i += 2) {
        merged.push_back(starts[i]);
        if (i + 1 < starts.size()) {
          RunEntry* end = i + 2 < starts.size() ? starts[i + 2] : last;
          std::inplace_merge(starts[i], starts[i + 1], end, rankLess);
        }
      }
      starts = std::move(merged);
    }
  } else if (descents > 0) {
    std::sort(first, last, rankLess);
  }
  for (RunEntry* group = first; group != last;) {
    RunEntry* end = group + 1;
    while (end != last && end->high == group->high && end->low == group->low) ++end;
    if (end - group > 1) {
      if ((group->low & 0xFF) == kGoesOn) {
        SortRange(arena, group, end, depth + kRankBytes, equal);
      } else {
        // Equal keys: by record reference.
        *equal = true;
        std::sort(group, end, [](const RunEntry& a, const RunEntry& b) { return a.ref < b.ref; });
      }
    }
    group = end;
  }
}

}  // namespace

bool ExternalSorter::SortRun() {
  bool equal = false;
  SortRange(arena_.data(), entries_.data(), entries_.data() + entries_.size(), 0, &equal);
  return !equal;
}

int16_t ExternalSorter::Spill(bool sorted) {
  if (!sorted) SortRun();
  const uint64_t begin = UINT64_MAX;
  Run run{begin, 0};
  std::vector<uint8_t> out;
  out.reserve(std::min(kWriteBytes, arena_.size() + entries_.size() * kEntryOverhead));
  auto flush = [&]() -> int16_t {
    uint64_t offset = 0;
    if (int16_t error = file_.Append(out.data(), out.size(), &offset); error != 0) return error;
    if (run.begin == UINT64_MAX) run.begin = offset;
    run.end = offset + out.size();
    out.clear();
    return 0;
  };
  std::string_view previous;
  for (const RunEntry& e : entries_) {
    const std::string_view key = KeyOf(e);
    const size_t shared = SharedPrefixLength(previous, key);
    const size_t suffix = key.size() - shared;
    if (out.size() + kEntryOverhead + suffix > kWriteBytes) {
      if (int16_t error = flush(); error != 0) return error;
    }
    const size_t at = out.size();
    out.resize(at + kEntryOverhead + suffix);
    out[at] = static_cast<uint8_t>(shared);
    out[at + 1] = static_cast<uint8_t>(suffix);
    if (suffix > 0) std::memcpy(out.data() + at + 2, key.data() + shared, suffix);
    PutI32(out.data() + at + 2 + suffix, e.ref);
    previous = key;
  }
  if (!out.empty()) {
    if (int16_t error = flush(); error != 0) return error;
  }
  if (run.begin != UINT64_MAX) runs_.push_back(run);
  arena_.clear();
  entries_.clear();
  holding_ = false;
  held_ = 0;
  return 0;
}

void ExternalSorter::FreeMemory() {
  held_ = 0;
  if (sharedMemory_) {
    // Kept for the next sort that gathers into it.
    if (holding_) {
      arena_.clear();
      entries_.clear();
    }
  } else {
    Text().swap(arena_);
    std::vector<RunEntry>().swap(entries_);
  }
  holding_ = false;
}

int16_t ExternalSorter::Finish() {
  if (error_ != 0) return error_;
  assert(!finished_);
  finished_ = true;
  if (runs_.empty()) {
    knownDistinct_ = SortRun();
    held_ = entries_.size();
  } else {
    if (!entries_.empty()) {
      if (int16_t error = Spill(false); error != 0) return Failed(error);
    }
    FreeMemory();
  }
  return Rewind();
}

int16_t ExternalSorter::Park() {
  if (error_ != 0) return error_;
  assert(finished_);
  if (runs_.empty() && !entries_.empty()) {
    cursors_.clear();
    heap_.clear();
    if (int16_t error = Spill(true); error != 0) return Failed(error);
  }
  FreeMemory();
  return Rewind();
}

int16_t ExternalSorter::Rewind() {
  if (error_ != 0) return error_;
  assert(finished_);
  memoryPos_ = 0;
  pending_ = false;
  cursors_.clear();
  heap_.clear();
  const size_t bufferBytes =
      std::clamp(kSortReadBytes / std::max<size_t>(runs_.size(), 1), kMinReadBytes, kMaxReadBytes);
  for (const Run& run : runs_) {
    cursors_.push_back(std::make_unique<Cursor>(file_, run, bufferBytes));
    if (int16_t error = cursors_.back()->Advance(); error != 0) return Failed(error);
    if (!cursors_.back()->AtEnd()) heap_.push_back(cursors_.size() - 1);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) {
    return Before(cursors_[b]->Key(), cursors_[b]->Ref(), cursors_[a]->Key(), cursors_[a]->Ref());
  });
  return 0;
}

int16_t ExternalSorter::Next(SortedEntry* entry, bool* end) {
  *end = false;
  if (error_ != 0) return error_;
  assert(finished_);
  if (runs_.empty()) {
    if (memoryPos_ == held_) {
      *end = true;
      return 0;
    }
    if (held_ - memoryPos_ > kPrefetchAhead) {
      Prefetch(arena_.data() + entries_[memoryPos_ + kPrefetchAhead].offset);
    }
    const RunEntry& e = entries_[memoryPos_++];
    *entry = {KeyOf(e), e.ref};
    return 0;
  }
  auto greater = [this](size_t a, size_t b) {
    return Before(cursors_[b]->Key(), cursors_[b]->Ref(), cursors_[a]->Key(), cursors_[a]->Ref());
  };
  if (pending_) {
    pending_ = false;
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    Cursor& top = *cursors_[heap_.back()];
    if (int16_t error = top.Advance(); error != 0) return Failed(error);
    if (top.AtEnd()) {
      heap_.pop_back();
    } else {
      std::push_heap(heap_.begin(), heap_.end(), greater);
    }
  }
  if (heap_.empty()) {
    *end = true;
    return 0;
  }
  const Cursor& top = *cursors_[heap_.front()];
  *entry = {top.Key(), top.Ref()};
  pending_ = true;
  return 0;
}

int16_t ExternalSorter::Discard() {
  cursors_.clear();
  heap_.clear();
  pending_ = false;
  FreeMemory();
  runs_.clear();
  memoryPos_ = 0;
  return ownFile_ != nullptr ? ownFile_->Discard() : int16_t{0};
}

}  // namespace zev::isam
