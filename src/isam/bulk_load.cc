// The bulk load of a new Fileblock. Memory: the write-behind buffer, one
// run of kBulkRunBytes a key number, and for every record and key number a
// slot of the hash set (a 4-byte record number and a 16-bit tag, 53% to 80%
// of the slots used): about 18 bytes a record with two key numbers. At the
// end the sets go, and a watched key number reads its records back through
// two 1 MiB windows.
#include "isam/bulk_load.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <functional>
#include <utility>

#include "isam/errors.h"
#include "isam/external_sort.h"
#include "isam/fileblock.h"
#include "isam/index_builder.h"
#include "isam/operation.h"
#include "isam/page_cache.h"
#include "isam/reorg_files.h"
#include "isam/watched_entries.h"

namespace zev::isam {

namespace {

uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// The records read in one piece for a watched key number's entries.
constexpr size_t kWatchedRecordBytes = size_t{1} << 20;

}  // namespace

// The keys of one key number given so far, as the numbers of the records
// that hold them. The set is cut by the top bits of the hash into parts that
// grow one at a time (by half), so that growing never holds two copies of
// the whole set. A slot holds a record number and the next 16 bits of the
// hash, which also place it: a record is read back only when they agree.
class KeyHashSet {
 public:
  // Calls `confirm(ref)` for every record whose key's hash agrees with `h`
  // until one confirms; whether one did. `confirm` returns 1 (yes), 0 (no)
  // or a negative number (failure: stops, false).
  template <class Confirm>
  bool Find(uint64_t h, Confirm&& confirm) const {
    const Part& part = parts_[PartOf(h)];
    if (part.refs.empty()) return false;
    uint16_t tag = TagOf(h);
    size_t cap = part.refs.size();
    for (size_t i = SlotOf(tag, cap);; i = i + 1 == cap ? 0 : i + 1) {
      uint16_t t = part.tags[i];
      if (t == 0) return false;
      if (t != tag) continue;
      int answer = confirm(static_cast<RecordRef>(part.refs[i]));
      if (answer != 0) return answer > 0;
    }
  }

  // Adds record `ref` with a key of hash `h`.
  void Insert(uint64_t h, RecordRef ref) {
    Part& part = parts_[PartOf(h)];
    if ((part.used + 1) * 5 > part.refs.size() * 4) Grow(part);
    Place(part, TagOf(h), static_cast<uint32_t>(ref));
    ++part.used;
  }

 private:
  // 256 parts of at most 65,536 slots keep the slots' places spread up to
  // about 10 million keys; beyond that they crowd but stay correct.
  static constexpr int kPartBits = 8;

  struct Part {
    std::vector<uint32_t> refs;
    std::vector<uint16_t> tags;  // 0: the slot is empty
    size_t used = 0;
  };

  static size_t PartOf(uint64_t h) { return static_cast<size_t>(h >> (64 - kPartBits)); }
  static uint16_t TagOf(uint64_t h) {
    auto t = static_cast<uint16_t>(h >> (64 - kPartBits - 16));
    return t == 0 ? 1 : t;
  }
  static size_t SlotOf(uint16_t tag, size_t cap) {
    return static_cast<size_t>((uint64_t{tag} * cap) >> 16);
  }

  static void Place(Part& part, uint16_t tag, uint32_t ref) {
    size_t cap = part.refs.size();
    size_t i = SlotOf(tag, cap);
    while (part.tags[i] != 0) i = i + 1 == cap ? 0 : i + 1;
    part.tags[i] = tag;
    part.refs[i] = ref;
  }

  static void Grow(Part& part) {
    size_t cap = std::max<size_t>(16, part.refs.size() + part.refs.size() / 2);
    Part grown;
    grown.refs.assign(cap, 0);
    grown.tags.assign(cap, 0);
    grown.used = part.used;
    for (size_t i = 0; i < part.refs.size(); ++i) {
      if (part.tags[i] != 0) Place(grown, part.tags[i], part.refs[i]);
    }
    part = std::move(grown);
  }

  std::array<Part, size_t{1} << kPartBits> parts_;
};

namespace {

// One key number's sorted entries, as the index writer takes them.
class SortedSource : public IndexItemSource {
 public:
  explicit SortedSource(ExternalSorter& sorter) : sorter_(sorter) {}
  int16_t Next(IndexItem* item) override {
    SortedEntry e;
    bool end = false;
    if (int16_t error = sorter_.Next(&e, &end); error != 0) return error;
    if (end) return kErrConsistency;  // fewer entries than counted
    *item = {e.key, e.ref};
    return 0;
  }

 private:
  ExternalSorter& sorter_;
};

}  // namespace

BulkLoad::BulkLoad(Store& store, FileblockHandle handle, Text runFile, StoredKeyOf keyOf,
                   size_t runBytes)
    : store_(store), handle_(handle), keyOf_(keyOf) {
  Fileblock* fb = store_.FindOpen(handle_);
  bool fresh = fb != nullptr && !fb->readOnly && fb->indexFile != nullptr && fb->keyCount > 0 &&
               fb->highestRecord == 0 && fb->freeHead == kEndOfChain;
  for (int k = 1; fresh && k <= fb->keyCount; ++k) {
    const KeyDescriptor& kd = fb->Key(k);
    fresh = kd.entries == 0 && kd.root == 0 && !kd.AllowDuplicates;
  }
  if (!fresh) {
    broken_ = true;
    return;
  }
  size_t length = static_cast<size_t>(fb->recordLength);
  bufferRecords_ = std::max<size_t>(1, kReorgBufferBytes / length);
  buffer_.reserve(bufferRecords_ * length);
  runFile_ = std::make_unique<SortRunFile>(store_.Files(), std::move(runFile));
  runBytes = std::max<size_t>(runBytes, 4u << 10);
  for (int k = 0; k < fb->keyCount; ++k) {
    sets_.push_back(std::make_unique<KeyHashSet>());
    sorters_.push_back(std::make_unique<ExternalSorter>(*runFile_, runBytes));
  }
}

BulkLoad::~BulkLoad() {
  if (!finished_) {
    if (Fileblock* fb = store_.FindOpen(handle_)) fb->failed = true;
  }
}

size_t BulkLoad::RunsSpilled() const {
  if (sorters_.empty()) return spilled_;
  size_t runs = 0;
  for (const std::unique_ptr<ExternalSorter>& sorter : sorters_) runs += sorter->SpilledRuns();
  return runs;
}

void BulkLoad::Fail(Fileblock* fb, int16_t error) {
  StoreStatus& status = store_.MutableStatus();
  status.Ok = false;
  status.ErrorNumber = error;
  broken_ = true;
  if (fb != nullptr) fb->failed = true;
}

int16_t BulkLoad::StoredKey(Fileblock& fb, int keyNumber, RecordRef ref, Text* key) {
  size_t length = static_cast<size_t>(fb.recordLength);
  std::span<const uint8_t> record;
  if (ref > flushed_) {
    record = {buffer_.data() + static_cast<size_t>(ref - flushed_ - 1) * length, length};
  } else if (int16_t e = fb.dataBlock.Read(*fb.dataFile, static_cast<uint64_t>(ref) * length,
                                           length, &record)) {
    return e;
  }
  StoreStatus status;
  *key = keyOf_(record, keyNumber, status);
  return status.Ok ? 0 : kErrConsistency;
}

bool BulkLoad::Contains(int keyNumber, std::string_view key) {
  StoreOperation op(store_, handle_);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return false;
  if (broken_ || finished_ || merging_) {
    op.Fail(kErrInvalidFileblock);
    return false;
  }
  if (op.Key(keyNumber) == nullptr) return false;
  int16_t error = 0;
  Text stored;
  bool found = sets_[static_cast<size_t>(keyNumber - 1)]->Find(HashOf(key), [&](RecordRef ref) {
    if ((error = StoredKey(*fb, keyNumber, ref, &stored)) != 0) return -1;
    return stored == key ? 1 : 0;
  });
  if (error != 0) {
    op.Fail(error);
    return false;
  }
  return found;
}

void BulkLoad::Add(RecordRef* ref, std::string_view record,
                   std::span<const std::string_view> keys) {
  StoreOperation op(store_, handle_);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  if (broken_ || finished_ || merging_ || keys.size() != static_cast<size_t>(fb->keyCount) ||
      added_ == INT32_MAX) {
    op.Fail(kErrInvalidFileblock);
    return;
  }
  for (int k = 1; k <= fb->keyCount; ++k) {
    if (keys[static_cast<size_t>(k - 1)].size() > static_cast<size_t>(fb->Key(k).maxKeyLen)) {
      op.Answer(kErrKeyTooLong);
      return;
    }
  }
  if (!op.BeginChange()) return;
  if (bufferRecords_ == static_cast<size_t>(added_ - flushed_)) {
    Flush();
    if (!store_.Status().Ok) return;
  }
  RecordRef number = added_ + 1;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (int16_t e = sorters_[k]->Add(keys[k], number)) {
      Fail(fb, e);
      return;
    }
  }
  for (size_t k = 0; k < keys.size(); ++k) sets_[k]->Insert(HashOf(keys[k]), number);
  size_t length = static_cast<size_t>(fb->recordLength);
  size_t n = std::min(record.size(), length);
  buffer_.insert(buffer_.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
  buffer_.resize(buffer_.size() + (length - n), 0);
  added_ = number;
  assert(buffer_.size() == static_cast<size_t>(added_ - flushed_) * length);
  *ref = number;
}

void BulkLoad::Flush() {
  StoreOperation op(store_, handle_);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  if (broken_) {
    op.Fail(kErrInvalidFileblock);
    return;
  }
  if (buffer_.empty()) return;
  uint64_t length = static_cast<uint64_t>(fb->recordLength);
  uint64_t offset = (static_cast<uint64_t>(flushed_) + 1) * length;
  // The buffer holds the records after the last one on the disk, whole, and
  // goes right after it, once the UpdateMark is written.
  assert(!fb->readOnly && fb->updateMarkWritten && fb->highestRecord == flushed_);
  assert(buffer_.size() == static_cast<size_t>(added_ - flushed_) * length);
  assert(offset == fb->dataBytes);
  fb->dataWrittenSinceSync = true;
  if (int16_t e = fb->dataBlock.Write(*fb->dataFile, offset, buffer_.data(), buffer_.size())) {
    Fail(fb, e);
    return;
  }
  buffer_.clear();
  flushed_ = added_;
  fb->highestRecord = added_;
  fb->dataBytes = std::max(fb->dataBytes, (static_cast<uint64_t>(added_) + 1) * length);
}

void BulkLoad::Finish(const IndexEntryWatcher* watcher) {
  Flush();
  if (!store_.Status().Ok) return;
  StoreOperation op(store_, handle_);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  if (finished_) return;
  // No key is looked for or added any more: the sets go before the merge's
  // buffers come.
  merging_ = true;
  sets_.clear();
  std::vector<SortedSource> sorted;
  sorted.reserve(sorters_.size());
  std::vector<IndexSource> sources;
  // The watched key number's records are read back in its order from the
  // data file, whose records are all written now.
  const RecordConverter unchanged = UnchangedRecord;
  std::unique_ptr<RecordWindow> records;
  std::unique_ptr<WatchedEntries> watched;
  for (int k = 1; k <= fb->keyCount; ++k) {
    const KeyDescriptor& kd = fb->Key(k);
    ExternalSorter& sorter = *sorters_[static_cast<size_t>(k - 1)];
    if (int16_t e = sorter.Finish()) {
      Fail(fb, e);
      return;
    }
    sorted.emplace_back(sorter);
    IndexItemSource* source = &sorted.back();
    if (watcher != nullptr && watcher->entry != nullptr && watcher->keyNumber == k && added_ > 0) {
      records = std::make_unique<RecordWindow>(*fb->dataFile, fb->recordLength, added_,
                                               kWatchedRecordBytes);
      watched = std::make_unique<WatchedEntries>(*source, *records, unchanged, fb->recordLength, 0,
                                                 *watcher);
      source = watched.get();
    }
    sources.push_back({KeyDefinition{static_cast<uint8_t>(kd.maxKeyLen), 0},
                       static_cast<size_t>(added_), source});
  }
  if (added_ > 0 && !op.BeginChange()) return;
  // Every record is on the disk, so the index written refers to no slot
  // that is not there.
  assert(flushed_ == added_ && fb->highestRecord == added_ && !fb->readOnly);
  if (int16_t e = WriteIndexFile(*fb->indexFile, std::span<const IndexSource>(sources))) {
    Fail(fb, e);
    return;
  }
  // The headers as row 0 now holds them: the close writes only the
  // DataHeader.
  int32_t pages = 0;
  for (const std::vector<int>& level : TreeLevels(static_cast<size_t>(added_), kPageSize)) {
    pages += static_cast<int32_t>(level.size());
  }
  for (KeyDescriptor& kd : fb->keys) {
    kd.entries = added_;
    kd.root = pages;
    kd.highestPage = pages;
    kd.freeHead = kEndOfChain;
    kd.freeCount = 0;
    kd.headerChanged = false;
    kd.height = -1;
    kd.cursor = KeyCursor{};
    kd.cursor.positioned = false;
  }
  fb->rows = pages;
  spilled_ = RunsSpilled();
  sorters_.clear();
  // The run file goes; a deletion that fails leaves a file the next build
  // replaces.
  (void)runFile_->Discard();
  finished_ = true;
}

}  // namespace zev::isam
