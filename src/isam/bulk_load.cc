// The bulk load of a new Fileblock. Memory: the write-behind buffer, one
// run of kBulkRunBytes a key number, and for every record and key number a
// slot of the hash set (a 4-byte record number and a 16-bit tag, 53% to 80%
// of the slots used): about 18 bytes a record with two key numbers.
#include "isam/bulk_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "isam/errors.h"
#include "isam/fileblock.h"
#include "isam/index_builder.h"
#include "isam/operation.h"
#include "isam/page_cache.h"
#include "isam/reorg_files.h"

namespace zev::isam {

namespace {

uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// The largest entry of a run: length byte, key, record number.
constexpr size_t kMaxRunEntry = 1 + kMaxKeyLen + 4;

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

// A sorted run's entries one after the other, from memory or from the run
// file through a buffer.
class RunReader {
 public:
  // A run of the run file.
  RunReader(platform::File* file, uint64_t offset, uint64_t bytes, size_t bufferBytes)
      : file_(file),
        next_(offset),
        left_(bytes),
        buffer_(std::max(bufferBytes, 2 * kMaxRunEntry)) {}
  // The run held in memory: `entries` in order, each at its offset in
  // `arena`.
  RunReader(const std::vector<char>* arena, const std::vector<uint32_t>* entries)
      : arena_(arena), entries_(entries) {}

  // Steps to the next entry: 0 and `*end` when there is none, or the error.
  int16_t Advance(bool* end) {
    *end = false;
    if (arena_ != nullptr) {
      if (at_ == entries_->size()) {
        *end = true;
        return 0;
      }
      Decode((*arena_).data() + (*entries_)[at_++]);
      return 0;
    }
    if (filled_ - pos_ < kMaxRunEntry && left_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
      filled_ -= pos_;
      pos_ = 0;
      size_t n = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size() - filled_));
      if (int16_t e = ReadExactly(*file_, next_, buffer_.data() + filled_, n)) return e;
      next_ += n;
      left_ -= n;
      filled_ += n;
    }
    if (pos_ == filled_) {
      *end = true;
      return 0;
    }
    const char* at = reinterpret_cast<const char*>(buffer_.data()) + pos_;
    size_t size = 1 + static_cast<uint8_t>(at[0]) + 4;
    if (size > filled_ - pos_) return kErrRead;
    Decode(at);
    pos_ += size;
    return 0;
  }

  std::string_view key;
  RecordRef ref = 0;

 private:
  void Decode(const char* at) {
    size_t n = static_cast<uint8_t>(at[0]);
    key = std::string_view(at + 1, n);
    ref = GetI32(reinterpret_cast<const uint8_t*>(at + 1 + n));
  }

  platform::File* file_ = nullptr;
  uint64_t next_ = 0;
  uint64_t left_ = 0;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t filled_ = 0;
  const std::vector<char>* arena_ = nullptr;
  const std::vector<uint32_t>* entries_ = nullptr;
  size_t at_ = 0;
};

// The merge of one key number's runs, smallest key first.
class RunMerge : public IndexItemSource {
 public:
  explicit RunMerge(std::vector<RunReader> readers) : readers_(std::move(readers)) {}

  int16_t Start() {
    for (size_t i = 0; i < readers_.size(); ++i) {
      if (int16_t e = Push(i)) return e;
    }
    return 0;
  }

  int16_t Next(IndexItem* item) override {
    if (handedOut_) {
      handedOut_ = false;
      if (int16_t e = Push(last_)) return e;
    }
    if (heap_.empty()) return kErrConsistency;  // fewer entries than counted
    last_ = heap_.top();
    heap_.pop();
    handedOut_ = true;
    item->key = readers_[last_].key;
    item->ref = readers_[last_].ref;
    return 0;
  }

 private:
  // Steps reader `i` on and puts it among the candidates unless it ended.
  int16_t Push(size_t i) {
    bool end = false;
    if (int16_t e = readers_[i].Advance(&end)) return e;
    if (!end) heap_.push(i);
    return 0;
  }

  struct Greater {
    const std::vector<RunReader>* readers;
    bool operator()(size_t a, size_t b) const {
      const RunReader& x = (*readers)[a];
      const RunReader& y = (*readers)[b];
      int c = x.key.compare(y.key);
      return c != 0 ? c > 0 : x.ref > y.ref;
    }
  };

  std::vector<RunReader> readers_;
  std::priority_queue<size_t, std::vector<size_t>, Greater> heap_{Greater{&readers_}};
  size_t last_ = 0;
  bool handedOut_ = false;
};

}  // namespace

// Each key number's entries not yet sorted, and the sorted runs spilled.
class RunStore {
 public:
  RunStore(platform::FileSystem& files, Text path, int keys, size_t runBytes)
      : files_(files),
        path_(std::move(path)),
        runBytes_(std::max<size_t>(runBytes, 4u << 10)),
        pending_(static_cast<size_t>(keys)),
        runs_(static_cast<size_t>(keys)) {}
  ~RunStore() {
    if (file_ != nullptr) {
      (void)file_->Close();
      (void)files_.DeleteFile(path_);
    }
  }

  // Gathers an entry of key number index `k`; spills the run first when it
  // is full. 0 or the error.
  int16_t Add(size_t k, std::string_view key, RecordRef ref) {
    Pending& p = pending_[k];
    if (p.arena.size() + kMaxRunEntry > runBytes_ && !p.entries.empty()) {
      if (int16_t e = Spill(p, runs_[k])) return e;
    }
    if (p.arena.capacity() == 0) p.arena.reserve(runBytes_);
    p.entries.push_back(static_cast<uint32_t>(p.arena.size()));
    p.arena.push_back(static_cast<char>(key.size()));
    p.arena.insert(p.arena.end(), key.begin(), key.end());
    uint8_t image[4];
    PutI32(image, ref);
    p.arena.insert(p.arena.end(), image, image + 4);
    return 0;
  }

  // The merge of key number index `k`'s runs and its pending entries.
  std::unique_ptr<RunMerge> Merge(size_t k) {
    Pending& p = pending_[k];
    Sort(p);
    std::vector<RunReader> readers;
    size_t runs = runs_[k].size();
    size_t bufferBytes =
        std::clamp<size_t>(kMergeBytes / std::max<size_t>(runs, 1), 16u << 10, 256u << 10);
    for (const Run& r : runs_[k]) readers.emplace_back(file_.get(), r.offset, r.bytes, bufferBytes);
    readers.emplace_back(&p.arena, &p.entries);
    return std::make_unique<RunMerge>(std::move(readers));
  }

  size_t Runs() const {
    size_t n = 0;
    for (const auto& r : runs_) n += r.size();
    return n;
  }

 private:
  // The read buffers of one merge share this much.
  static constexpr size_t kMergeBytes = 8u << 20;
  static constexpr size_t kSpillBlock = 256u << 10;

  struct Pending {
    std::vector<char> arena;  // entries: length byte, key, record number
    std::vector<uint32_t> entries;
  };
  struct Run {
    uint64_t offset = 0;
    uint64_t bytes = 0;
  };

  static void Sort(Pending& p) {
    const char* base = p.arena.data();
    auto keyAt = [base](uint32_t at) {
      return std::string_view(base + at + 1, static_cast<uint8_t>(base[at]));
    };
    // Record numbers come in ascending order and no key comes twice, so
    // the order of the keys is the whole order.
    std::sort(p.entries.begin(), p.entries.end(),
              [&](uint32_t a, uint32_t b) { return keyAt(a) < keyAt(b); });
  }

  int16_t Spill(Pending& p, std::vector<Run>& runs) {
    if (file_ == nullptr) {
      if (platform::DosCode code = files_.CreateFile(path_, &file_)) {
        file_.reset();
        return MapDosError(FileOperation::kCreate, code);
      }
    }
    Sort(p);
    Run run{end_, 0};
    std::vector<char> block;
    block.reserve(kSpillBlock);
    auto write = [&]() -> int16_t {
      if (block.empty()) return 0;
      int16_t e = WriteExactly(*file_, end_, block.data(), block.size());
      end_ += block.size();
      run.bytes += block.size();
      block.clear();
      return e;
    };
    for (uint32_t at : p.entries) {
      size_t size = 1 + static_cast<uint8_t>(p.arena[at]) + 4;
      if (block.size() + size > kSpillBlock) {
        if (int16_t e = write()) return e;
      }
      block.insert(block.end(), p.arena.begin() + at, p.arena.begin() + at + size);
    }
    if (int16_t e = write()) return e;
    runs.push_back(run);
    p.arena.clear();
    p.entries.clear();
    return 0;
  }

  platform::FileSystem& files_;
  Text path_;
  size_t runBytes_;
  std::unique_ptr<platform::File> file_;
  uint64_t end_ = 0;
  std::vector<Pending> pending_;
  std::vector<std::vector<Run>> runs_;
};

BulkLoad::BulkLoad(Store& store, FileblockHandle handle, Text runFile, StoredKeyOf keyOf,
                   size_t runBytes)
    : store_(store), handle_(handle), keyOf_(keyOf) {
  Fileblock* fb = store_.FindOpen(handle_);
  bool fresh = fb != nullptr && !fb->readOnly && fb->indexFile != nullptr && fb->keyCount > 0 &&
               fb->highestRecord == 0 && fb->freeHead == kEndOfChain;
  for (int k = 1; fresh && k <= fb->keyCount; ++k) {
    const KeyDescriptor& kd = fb->Key(k);
    fresh = kd.entries == 0 && kd.root == 0 && !kd.allowDuplicates;
  }
  if (!fresh) {
    broken_ = true;
    return;
  }
  size_t length = static_cast<size_t>(fb->recordLength);
  bufferRecords_ = std::max<size_t>(1, kReorgBufferBytes / length);
  buffer_.reserve(bufferRecords_ * length);
  for (int k = 0; k < fb->keyCount; ++k) sets_.push_back(std::make_unique<KeyHashSet>());
  runs_ = std::make_unique<RunStore>(store_.Files(), std::move(runFile), fb->keyCount, runBytes);
}

BulkLoad::~BulkLoad() {
  if (!finished_) {
    if (Fileblock* fb = store_.FindOpen(handle_)) fb->failed = true;
  }
}

size_t BulkLoad::RunsSpilled() const { return runs_ == nullptr ? spilled_ : runs_->Runs(); }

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
    if (int16_t e = runs_->Add(k, keys[k], number)) {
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
  if (int16_t e = fb->dataBlock.Write(*fb->dataFile, offset, buffer_.data(), buffer_.size())) {
    Fail(fb, e);
    return;
  }
  buffer_.clear();
  flushed_ = added_;
  fb->highestRecord = added_;
  fb->dataBytes = std::max(fb->dataBytes, (static_cast<uint64_t>(added_) + 1) * length);
}

void BulkLoad::Finish() {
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
  std::vector<KeyDefinition> definitions;
  std::vector<std::unique_ptr<RunMerge>> merges;
  std::vector<IndexItemSource*> sources;
  for (int k = 1; k <= fb->keyCount; ++k) {
    const KeyDescriptor& kd = fb->Key(k);
    definitions.push_back(KeyDefinition{static_cast<uint8_t>(kd.maxKeyLen), 0});
    merges.push_back(runs_->Merge(static_cast<size_t>(k - 1)));
    if (int16_t e = merges.back()->Start()) {
      Fail(fb, e);
      return;
    }
    sources.push_back(merges.back().get());
  }
  if (added_ > 0 && !op.BeginChange()) return;
  if (int16_t e =
          WriteIndexFileFrom(*fb->indexFile, definitions, static_cast<size_t>(added_), sources)) {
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
  merges.clear();
  spilled_ = runs_->Runs();
  runs_.reset();  // the run file goes
  finished_ = true;
}

}  // namespace zev::isam
