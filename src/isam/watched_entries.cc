/*
 * Lets a consumer pull index entries one at a time while a watcher sees each of them together with
 * its record. Next takes an entry from the source, fetches the record through the two read
 * windows, converts a copy and calls the watcher before the consumer gets the entry. Errors are
 * nonzero codes that pass straight up, and the watcher is not called for an entry that failed.
 */
#include "isam/watched_entries.h"

#include <algorithm>

#include "isam/errors.h"
#include "isam/page_cache.h"

namespace zev::isam {

RecordWindow::RecordWindow(platform::File& file, int32_t recordLength, RecordRef highest,
                           size_t bufferBytes)
    : file_(file),
      length_(static_cast<size_t>(recordLength)),
      highest_(highest),
      most_(std::max<size_t>(1, bufferBytes / length_)),
      few_(std::max<size_t>(1, std::min(bufferBytes, kExcursionBytes) / length_)) {
  // Either window may become the one that reads large pieces, so both get the full size and memory
  // use is about twice bufferBytes. With 359-byte records and 65536 bytes, a large piece is 182
  // records and a small one 45.
  for (Window& w : windows_) w.bytes.resize(most_ * length_);
}

int16_t RecordWindow::Get(RecordRef ref, std::span<const uint8_t>* record) {
  // Slot 0 is not a record, and a number above the highest would lie outside the data.
  if (ref < 1 || ref > highest_) return kErrConsistency;
  Window* hit = nullptr;
  for (Window& w : windows_) {
    if (ref >= w.first && ref < w.first + w.count) hit = &w;
  }
  if (hit == nullptr) {
    // Going on from the end of a window: a large piece there. Elsewhere: a
    // small one in the window used less lately.
    Window* next = nullptr;
    // The count test keeps out a window emptied by a failed read, whose old first could otherwise
    // equal ref.
    for (Window& w : windows_) {
      if (w.count > 0 && ref == w.first + w.count) next = &w;
    }
    Window& w = next != nullptr ? *next : windows_[lastUsed_ == 0 ? 1 : 0];
    // Stops at the last record: with highest 10 and ref 8, at most 3 are read.
    size_t count =
        std::min<size_t>(next != nullptr ? most_ : few_, static_cast<size_t>(highest_ - ref) + 1);
    // Emptied first, because a failed read may leave the buffer partly overwritten.
    w.count = 0;
    if (int16_t error = ReadExactly(file_, static_cast<uint64_t>(ref) * length_, w.bytes.data(),
                                    count * length_);
        error != 0) {
      return error;
    }
    w.first = ref;
    w.count = static_cast<RecordRef>(count);
    hit = &w;
  }
  lastUsed_ = hit == &windows_[0] ? 0 : 1;
  *record = {hit->bytes.data() + static_cast<size_t>(ref - hit->first) * length_, length_};
  return 0;
}

WatchedEntries::WatchedEntries(IndexItemSource& entries, RecordWindow& records,
                               const RecordConverter& converter, int32_t recordLength,
                               int32_t userValue, const IndexEntryWatcher& watcher)
    : entries_(entries),
      records_(records),
      converter_(converter),
      recordLength_(recordLength),
      userValue_(userValue),
      watcher_(watcher),
      record_(static_cast<size_t>(recordLength)) {}

int16_t WatchedEntries::Next(IndexItem* item) {
  if (int16_t error = entries_.Next(item); error != 0) return error;
  std::span<const uint8_t> stored;
  if (int16_t error = records_.Get(item->ref, &stored); error != 0) return error;
  // The converter works in place, and the window may serve the same record again, so it gets a
  // copy. The window's record length must equal recordLength, or the copy would not fit record_.
  std::copy(stored.begin(), stored.end(), record_.begin());
  converter_(record_, recordLength_, kConvertAfterRead, userValue_);
  watcher_.entry(item->key, item->ref, record_);
  return 0;
}

}  // namespace zev::isam
