// The bounded sort: runs sorted in memory, appended to one run file as
// (length u8, key, record reference i32) entries, and merged through a heap
// of one cursor a run.
#include "isam/external_sort.h"

#include <algorithm>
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

constexpr size_t kEntryOverhead = 1 + 4;  // length byte and record reference
constexpr size_t kWriteBytes = size_t{256} << 10;

bool Before(std::string_view aKey, RecordRef aRef, std::string_view bKey, RecordRef bRef) {
  // std::string_view compares as unsigned bytes, a shorter prefix first.
  int c = aKey.compare(bKey);
  return c != 0 ? c < 0 : aRef < bRef;
}

}  // namespace

Text SortFileName(std::string_view dataName, int number) {
  assert(number >= 1 && number <= 99);
  char extension[4];
  std::snprintf(extension, sizeof extension, "S%02d", number);
  return WithExtension(dataName, extension);
}

// One spilled run being read: the entry at the front of its buffer.
class ExternalSorter::Cursor {
 public:
  Cursor(platform::File& file, const Run& run)
      : file_(file),
        pos_(run.begin),
        end_(run.end),
        buffer_(static_cast<size_t>(std::min<uint64_t>(kSortReadBytes, run.end - run.begin))) {}

  bool AtEnd() const { return atEnd_; }
  std::string_view Key() const { return key_; }
  RecordRef Ref() const { return ref_; }

  // Moves to the next entry (the first one on the first call).
  [[nodiscard]] int16_t Advance() {
    at_ += used_;
    used_ = 0;
    if (at_ == filled_ && pos_ == end_) {
      atEnd_ = true;
      return 0;
    }
    if (int16_t error = Ensure(1); error != 0) return error;
    const size_t length = buffer_[at_];
    if (int16_t error = Ensure(1 + length + 4); error != 0) return error;
    key_ = std::string_view(reinterpret_cast<const char*>(buffer_.data() + at_ + 1), length);
    ref_ = GetI32(buffer_.data() + at_ + 1 + length);
    used_ = 1 + length + 4;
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
    if (int16_t error = ReadExactly(file_, pos_, buffer_.data() + filled_, want); error != 0) {
      return error;
    }
    pos_ += want;
    filled_ += want;
    // An entry cut off by the end of its run: the file is not what was written.
    return filled_ - at_ >= n ? int16_t{0} : int16_t{kErrRead};
  }

  platform::File& file_;
  uint64_t pos_;  // the next byte of the run to read
  uint64_t end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
  size_t used_ = 0;  // the current entry's bytes at at_
  bool atEnd_ = false;
  std::string_view key_;
  RecordRef ref_ = 0;
};

ExternalSorter::ExternalSorter(platform::FileSystem& files, Text path, size_t runBytes)
    : files_(files), path_(std::move(path)), runBytes_(runBytes) {}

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
  const size_t used = arena_.size() + entries_.size() * sizeof(Entry);
  if (!entries_.empty() && used + key.size() + sizeof(Entry) > runBytes_) {
    if (int16_t error = Spill(); error != 0) return Failed(error);
  }
  assert(arena_.size() + key.size() <= UINT32_MAX);
  entries_.push_back({static_cast<uint32_t>(arena_.size()), static_cast<uint8_t>(key.size()), ref});
  arena_.append(key);
  ++count_;
  return 0;
}

void ExternalSorter::SortRun() {
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return Before(KeyOf(a), a.ref, KeyOf(b), b.ref);
  });
}

int16_t ExternalSorter::Spill() {
  SortRun();
  if (file_ == nullptr) {
    if (DosCode rc = files_.CreateFile(path_, &file_); rc != kDosOk) {
      file_.reset();
      return MapDosError(FileOperation::kCreate, rc);
    }
  }
  const uint64_t begin = fileSize_;
  std::vector<uint8_t> out;
  out.reserve(kWriteBytes);
  auto flush = [&]() -> int16_t {
    if (int16_t error = WriteExactly(*file_, fileSize_, out.data(), out.size()); error != 0) {
      return error;
    }
    fileSize_ += out.size();
    out.clear();
    return 0;
  };
  for (const Entry& e : entries_) {
    if (out.size() + kEntryOverhead + e.length > kWriteBytes) {
      if (int16_t error = flush(); error != 0) return error;
    }
    out.push_back(e.length);
    out.insert(out.end(), arena_.begin() + e.offset, arena_.begin() + e.offset + e.length);
    uint8_t ref[4];
    PutI32(ref, e.ref);
    out.insert(out.end(), ref, ref + 4);
  }
  if (!out.empty()) {
    if (int16_t error = flush(); error != 0) return error;
  }
  runs_.push_back({begin, fileSize_});
  arena_.clear();
  entries_.clear();
  return 0;
}

int16_t ExternalSorter::Finish() {
  if (error_ != 0) return error_;
  assert(!finished_);
  finished_ = true;
  if (runs_.empty()) {
    SortRun();
  } else {
    if (!entries_.empty()) {
      if (int16_t error = Spill(); error != 0) return Failed(error);
    }
    Text().swap(arena_);
    std::vector<Entry>().swap(entries_);
  }
  return Rewind();
}

int16_t ExternalSorter::Rewind() {
  if (error_ != 0) return error_;
  assert(finished_);
  memoryPos_ = 0;
  pending_ = false;
  cursors_.clear();
  heap_.clear();
  for (const Run& run : runs_) {
    cursors_.push_back(std::make_unique<Cursor>(*file_, run));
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
    if (memoryPos_ == entries_.size()) {
      *end = true;
      return 0;
    }
    const Entry& e = entries_[memoryPos_++];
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
  Text().swap(arena_);
  std::vector<Entry>().swap(entries_);
  if (file_ == nullptr) return 0;
  int16_t error = CloseFile(&file_);
  DosCode rc = files_.DeleteFile(path_);
  if (error == 0 && rc != kDosOk) error = MapDosError(FileOperation::kDelete, rc);
  runs_.clear();
  return error;
}

}  // namespace zev::isam
