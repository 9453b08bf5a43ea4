// ReindexFileblock: the index is built again from the live records of the
// data file, key number by key number, with the outcome of adding each key
// in slot order: the entries are gathered and sorted in bounded runs
// (ExternalSorter), the keys AddKey would have refused are reported and
// their records deleted in slot order, and each tree is then written at once
// from the merged runs with its pages filled in key order. Memory does not
// grow with the database beyond the separators above the leaves.
//
// The data file's UpdateMark is set before the old index is deleted and
// cleared only once the new index is complete, so a run killed on the way
// leaves files that open with 10010 and are rebuilt by the next REORG.
#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "isam/external_sort.h"
#include "isam/file_names.h"
#include "isam/format.h"
#include "isam/index_builder.h"
#include "isam/message_file.h"
#include "isam/reorg.h"
#include "isam/reorg_files.h"
#include "isam/watched_entries.h"

namespace zev::isam {

using platform::DosCode;
using platform::File;
using platform::FileSystem;
using platform::kDosOk;

namespace {

// The entries one key number gathers in one pass, as its tree would hold
// them. The keys are gathered in slot order into a bounded sort and settled
// at the end of the pass: among equal keys (of a key number without
// duplicates) the entry of the lowest slot stays and the others are the ones
// AddKey would have refused, one at a time, in slot order. What later passes
// take away (the entries of records deleted as duplicates, the slots a
// stopped pass did not finish) is kept aside and left out as the sorted
// entries are read for the tree.
class KeyEntries : public IndexItemSource {
 public:
  KeyEntries(KeyDefinition definition, FileSystem& files, Text sortFile, size_t runBytes,
             SortMemory* memory)
      : definition_(definition), sorter_(files, std::move(sortFile), runBytes, memory) {}

  const KeyDefinition& definition() const { return definition_; }

  [[nodiscard]] int16_t Gather(std::string_view key, RecordRef ref) {
    return sorter_.Add(key, ref);
  }

  // Ends the gathering and gives the refused entries, (record number, key),
  // in ascending record number. With `park` the sorted entries then wait in
  // the run file, leaving the memory to the passes after this one.
  [[nodiscard]] int16_t Settle(std::vector<std::pair<RecordRef, Text>>* refused, bool park) {
    refused->clear();
    if (int16_t error = sorter_.Finish(); error != 0) return error;
    settled_ = true;
    // Keys the sort found all different: nothing to refuse.
    if (definition_.AllowDuplicates || sorter_.KeysKnownDistinct()) {
      return park ? sorter_.Park() : int16_t{0};
    }
    Text previous;
    bool first = true;
    SortedEntry e;
    bool end = false;
    int16_t error = 0;
    while ((error = sorter_.Next(&e, &end)) == 0 && !end) {
      if (!first && e.key == previous) {
        refused->emplace_back(e.ref, Text(e.key));
      } else {
        previous.assign(e.key);
        first = false;
      }
    }
    if (error != 0) return error;
    refusedCount_ = refused->size();
    std::sort(refused->begin(), refused->end());
    return park ? sorter_.Park() : int16_t{0};
  }

  // Drops the entries of the slots from `ref` on: the pass stopped there.
  void DropFrom(RecordRef ref) { dropFrom_ = ref; }

  // Removes the entry with `key` (and `ref` where duplicates are allowed),
  // when there is one. REQUIRES: settled.
  void Delete(std::string_view key, RecordRef ref) {
    assert(settled_);
    if (definition_.AllowDuplicates) {
      deletedEntries_.emplace(Text(key), ref);
    } else {
      deletedKeys_.emplace(key);
    }
  }

  // Starts handing out the entries that stay, in key order, and counts them
  // into `*entries`. A key number whose pass never ran has none.
  [[nodiscard]] int16_t StartItems(size_t* entries) {
    if (!settled_) {
      if (int16_t error = sorter_.Finish(); error != 0) return error;
      settled_ = true;
    }
    if (deletedKeys_.empty() && deletedEntries_.empty() && dropFrom_ == kNoDrop) {
      *entries = sorter_.size() - refusedCount_;
    } else {
      if (int16_t error = sorter_.Rewind(); error != 0) return error;
      size_t count = 0;
      IndexItem item;
      bool end = false;
      int16_t error = 0;
      while ((error = NextStaying(&item, &end)) == 0 && !end) ++count;
      if (error != 0) return error;
      *entries = count;
    }
    previous_.clear();
    first_ = true;
    return sorter_.Rewind();
  }

  int16_t Next(IndexItem* item) override {
    bool end = false;
    int16_t error = NextStaying(item, &end);
    // The tree asks for exactly the entries StartItems counted.
    assert(error != 0 || !end);
    return error;
  }

  // Removes the sort's run file.
  [[nodiscard]] int16_t Discard() { return sorter_.Discard(); }
  bool HoldsMemory() const { return sorter_.HoldsMemory(); }

 private:
  static constexpr RecordRef kNoDrop = INT32_MAX;

  [[nodiscard]] int16_t NextStaying(IndexItem* item, bool* end) {
    SortedEntry e;
    for (;;) {
      if (int16_t error = sorter_.Next(&e, end); error != 0 || *end) return error;
      bool stays = true;
      if (definition_.AllowDuplicates) {
        stays = deletedEntries_.empty() || !deletedEntries_.contains({Text(e.key), e.ref});
      } else if (refusedCount_ == 0 && deletedKeys_.empty()) {
        // No key came twice and none was taken away: every entry stays.
      } else if (!first_ && e.key == previous_) {
        stays = false;  // refused
      } else {
        previous_.assign(e.key);
        first_ = false;
        stays = deletedKeys_.empty() || !deletedKeys_.contains(previous_);
      }
      if (stays && e.ref < dropFrom_) {
        *item = {e.key, e.ref};
        return 0;
      }
    }
  }

  KeyDefinition definition_;
  ExternalSorter sorter_;
  bool settled_ = false;
  size_t refusedCount_ = 0;
  RecordRef dropFrom_ = kNoDrop;
  std::set<Text> deletedKeys_;                           // without duplicates: the key's entry
  std::set<std::pair<Text, RecordRef>> deletedEntries_;  // with duplicates
  // Reading: the key of the last entry read, the first of its equal keys.
  Text previous_;
  bool first_ = true;
};

class Reindex {
 public:
  Reindex(Store& store, const FileNames& names, int keyCount, const KeyDefinitions& keys,
          const KeyBuilder& builder, bool deleteDuplicates, bool* errorsWritten,
          const RecordConverter& converter, int32_t userValue, size_t sortRunBytes,
          const IndexEntryWatcher* watcher)
      : store_(store),
        status_(store.MutableStatus()),
        files_(store.Files()),
        names_(names),
        keyCount_(keyCount),
        definitions_(keys),
        builder_(builder),
        deleteDuplicates_(deleteDuplicates),
        errorsWritten_(errorsWritten),
        converter_(converter),
        userValue_(userValue),
        sortRunBytes_(sortRunBytes),
        watcher_(watcher),
        messages_(files_, WithExtension(names.data, kMessageExtension)) {}

  void Run() {
    if (!CheckDataFile()) return;
    if (int16_t error = StartIndex(); error != 0) return Finish(error);
    const size_t length = static_cast<size_t>(header_.recordLength);
    if (store_.FreeHeap() < length) return Finish(kErrRecordBuffers);
    bufferBytes_ = BufferBytesFor(store_.FreeHeap(), length, 1, length);
    for (int i = 1; i <= keyCount_; ++i) {
      if (int16_t error = RunPass(i); error != 0) return Finish(error);
    }
    Finish(0);
  }

 private:
  // The data file checked before anything is touched: nothing is changed
  // when the data file does not agree with its own header.
  bool CheckDataFile() {
    if (DosCode rc = files_.OpenFile(names_.data, platform::OpenMode::kReadWrite, true, &data_);
        rc != kDosOk) {
      return Fail(MapDosError(FileOperation::kOpen, rc));
    }
    uint8_t raw[kDataHeaderSize];
    if (int16_t error = ReadExactly(*data_, 0, raw, sizeof raw); error != 0) {
      return Fail(error == kErrRead ? int16_t{kErrReindexInconsistent} : error);
    }
    header_.DecodeFrom(raw);
    uint64_t size = 0;
    if (DosCode rc = data_->Size(&size); rc != kDosOk) {
      return Fail(MapDosError(FileOperation::kReadWrite, rc));
    }
    const int32_t length = header_.recordLength;
    // A FreeChain count beyond the highest number could not be counted on.
    if (length <= 0 || size % static_cast<uint64_t>(length) != 0 || header_.highestRecord < 0 ||
        size / static_cast<uint64_t>(length) - 1 != static_cast<uint64_t>(header_.highestRecord) ||
        header_.freeCount < 0 || header_.freeCount > header_.highestRecord) {
      return Fail(kErrReindexInconsistent);
    }
    if (header_.freeHead != kEndOfChain) {
      uint8_t link[4];
      if (header_.freeHead < 1 || header_.freeHead > header_.highestRecord ||
          ReadExactly(*data_, static_cast<uint64_t>(header_.freeHead) * length, link, 4) != 0 ||
          GetI32(link) == 0) {
        return Fail(kErrReindexInconsistent);
      }
    }
    if (length > kMaxReorgRecordLength) return Fail(kErrRecordSectionLength);
    // The checks CreateFileblock makes before it touches a file.
    if (length < kDataHeaderSize) return Fail(kErrRecordLength);
    if (keyCount_ < 0 || keyCount_ > kMaxKeys) return Fail(kErrKeyCount);
    for (int i = 0; i < keyCount_; ++i) {
      if (definitions_[static_cast<size_t>(i)].MaxKeyLen == 0) return Fail(kErrKeyTooLongAtCreate);
    }
    return true;
  }

  // The data file is marked, the old index, dialog and
  // message file are deleted and the new index file is created. The data
  // file itself is never deleted.
  [[nodiscard]] int16_t StartIndex() {
    header_.keyCount = keyCount_;
    if (int16_t error = WriteHeader(1); error != 0) return error;
    if (DosCode rc = data_->Sync(); rc != kDosOk) {
      return MapDosError(FileOperation::kReadWrite, rc);
    }
    // Any of them may be absent; an index that stays is refused by the
    // create below, and the others are read by nothing.
    (void)files_.DeleteFile(names_.index);
    (void)files_.DeleteFile(names_.dialog);
    (void)files_.DeleteFile(WithExtension(names_.data, kMessageExtension));
    for (int i = 0; i < keyCount_; ++i) {
      Text sortFile = SortFileName(names_.data, i + 1);
      // Left by a run that was killed while it sorted, or absent.
      (void)files_.DeleteFile(sortFile);
      keys_.push_back(std::make_unique<KeyEntries>(definitions_[static_cast<size_t>(i)], files_,
                                                   std::move(sortFile), sortRunBytes_,
                                                   &sortMemory_));
    }
    if (keyCount_ == 0) return 0;
    if (DosCode rc = files_.CreateFile(names_.index, &index_); rc != kDosOk) {
      index_.reset();
      return MapDosError(FileOperation::kCreate, rc);
    }
    return 0;
  }

  [[nodiscard]] int16_t WriteHeader(uint8_t updateMark) {
    uint8_t raw[kDataHeaderSize];
    header_.UpdateMark = updateMark;
    header_.EncodeTo(raw);
    return WriteExactly(*data_, 0, raw, sizeof raw);
  }

  // The entries of key number i: every live slot in order. The refused keys are
  // then reported and their records deleted in slot order; a pass that
  // stopped at a slot keeps only the entries of the slots before it.
  [[nodiscard]] int16_t RunPass(int i) {
    const size_t length = static_cast<size_t>(header_.recordLength);
    std::vector<uint8_t> record(length);
    KeyEntries& entries = *keys_[static_cast<size_t>(i - 1)];
    SlotReader reader(*data_, header_.recordLength, 1, bufferBytes_);
    int32_t slot = 0;
    std::span<const uint8_t> bytes;
    int16_t stop = 0;
    bool end = false;
    while ((stop = reader.Next(&slot, &bytes, &end)) == 0 && !end) {
      if (GetI32(bytes.data()) != 0) continue;  // a deleted slot
      std::copy(bytes.begin(), bytes.end(), record.begin());
      converter_(record, header_.recordLength, kConvertAfterRead, userValue_);
      Text key = builder_(record, i, status_);
      if (!status_.Ok) {
        status_ = StoreStatus{};
        stop = kErrReorgKeyBuilder;
        break;
      }
      if (key.size() > entries.definition().MaxKeyLen) {
        stop = kErrKeyTooLong;
        break;
      }
      if ((stop = entries.Gather(key, slot)) != 0) break;
    }
    std::vector<std::pair<RecordRef, Text>> refusedEntries;
    if (int16_t error = entries.Settle(&refusedEntries, i < keyCount_); error != 0) return error;
    for (const auto& [refused, key] : refusedEntries) {
      int16_t error =
          ReadExactly(*data_, static_cast<uint64_t>(refused) * length, record.data(), length);
      if (error == 0) {
        converter_(record, header_.recordLength, kConvertAfterRead, userValue_);
        error = Reject(i, refused, key, record);
      }
      if (error != 0) {
        entries.DropFrom(refused);
        return error;
      }
    }
    return stop;
  }

  // A key that is already present: reported, and with the option its record
  // is deleted together with the keys it got under earlier key numbers.
  // Failures of these deletions are ignored, as the store ignores them.
  [[nodiscard]] int16_t Reject(int i, RecordRef slot, std::string_view key,
                               std::span<const uint8_t> record) {
    Text entry = MessageEntry(key, i, slot, deleteDuplicates_ ? &record : nullptr);
    DosCode rc = messages_.Write(entry);
    if (messages_.Created()) *errorsWritten_ = true;
    if (rc != kDosOk) return static_cast<int16_t>(kErrDosBase + rc);
    if (!deleteDuplicates_) return 0;
    for (int j = 1; j < i; ++j) {
      Text earlier = builder_(record, j, status_);
      status_ = StoreStatus{};
      // An entry already gone is ignored, as the store ignores it.
      keys_[static_cast<size_t>(j - 1)]->Delete(earlier, slot);
    }
    uint8_t link[4];
    PutI32(link, header_.freeHead);
    if (WriteExactly(*data_, static_cast<uint64_t>(slot) * header_.recordLength, link, 4) == 0) {
      header_.freeHead = slot;
      ++header_.freeCount;
    }
    return 0;
  }

  // The end of the rebuild, and the way out after a failure: the index gets
  // the entries gathered so far; the UpdateMark is cleared only after
  // success.
  void Finish(int16_t failure) {
    // Every entry went out with a write whose failure was reported; the
    // close adds nothing the index depends on.
    (void)messages_.Close();
    int16_t error = failure;
    if (index_ != nullptr) {
      std::vector<IndexSource> sources;
      int16_t written = 0;
      std::unique_ptr<RecordWindow> records;
      std::unique_ptr<WatchedEntries> watched;
      for (const std::unique_ptr<KeyEntries>& k : keys_) {
        size_t entries = 0;
        if (written == 0) written = k->StartItems(&entries);
        IndexItemSource* source = k.get();
        if (failure == 0 && watcher_ != nullptr && watcher_->entry != nullptr &&
            static_cast<int>(sources.size()) + 1 == watcher_->keyNumber) {
          records = std::make_unique<RecordWindow>(*data_, header_.recordLength,
                                                   header_.highestRecord, bufferBytes_);
          watched = std::make_unique<WatchedEntries>(*k, *records, converter_, header_.recordLength,
                                                     userValue_, *watcher_);
          source = watched.get();
        }
        sources.push_back({k->definition(), entries, source});
      }
      // Every key number is read back from its run file: the run buffer's
      // pages are given back while the index is written.
      if (std::none_of(keys_.begin(), keys_.end(),
                       [](const std::unique_ptr<KeyEntries>& k) { return k->HoldsMemory(); })) {
        Text().swap(sortMemory_.arena);
        std::vector<RunEntry>().swap(sortMemory_.entries);
      }
      if (written == 0) written = WriteIndexFile(*index_, std::span<const IndexSource>(sources));
      for (const std::unique_ptr<KeyEntries>& k : keys_) {
        // A run file that stays behind is replaced or removed by the next run.
        (void)k->Discard();
      }
      if (written == 0) {
        if (DosCode rc = index_->Sync(); rc != kDosOk) {
          written = MapDosError(FileOperation::kReadWrite, rc);
        }
      }
      int16_t closed = CloseFile(&index_);
      // The new index (and the message file) under their names for good
      // before the data file is marked clean.
      if (written == 0 && closed == 0) written = SyncDirectoryOf(files_, names_.index);
      if (error == 0) error = written != 0 ? written : closed;
    }
    if (data_ != nullptr) {
      int16_t header = WriteHeader(error == 0 ? 0 : 1);
      int16_t closed = CloseFile(&data_);
      if (error == 0) error = header != 0 ? header : closed;
    }
    if (error != 0) FailWith(status_, error);
  }

  bool Fail(int16_t error) {
    (void)CloseFile(&data_);  // the failure being reported comes first
    FailWith(status_, error);
    return false;
  }

  Store& store_;
  StoreStatus& status_;
  FileSystem& files_;
  const FileNames& names_;
  int keyCount_;
  const KeyDefinitions& definitions_;
  const KeyBuilder& builder_;
  bool deleteDuplicates_;
  bool* errorsWritten_;
  const RecordConverter& converter_;
  int32_t userValue_;
  size_t sortRunBytes_;
  const IndexEntryWatcher* watcher_;
  MessageFile messages_;
  DataHeader header_;
  std::unique_ptr<File> data_;
  std::unique_ptr<File> index_;
  // One key number gathers at a time, the ones before it parked: they share
  // the run buffer. Declared before keys_, which use it until they go.
  SortMemory sortMemory_;
  std::vector<std::unique_ptr<KeyEntries>> keys_;
  size_t bufferBytes_ = 0;
};

}  // namespace

void ReindexFileblock(Store& store, const Text& path, int keyCount, const KeyDefinitions& keys,
                      uint8_t, const KeyBuilder& builder, uint8_t deleteDuplicates,
                      bool* errorsWritten, const RecordConverter& converter, int32_t userValue,
                      size_t sortRunBytes, const IndexEntryWatcher* watcher) {
  *errorsWritten = false;
  StoreStatus& status = store.MutableStatus();
  status = StoreStatus{};
  if (!store.Started()) return FailWith(status, kErrNotStarted);
  FileNames names;
  if (int16_t error = FormFileNames(path, &names); error != 0) return FailWith(status, error);
  Reindex(store, names, keyCount, keys, builder, deleteDuplicates != 0, errorsWritten, converter,
          userValue, sortRunBytes, watcher)
      .Run();
}

}  // namespace zev::isam
