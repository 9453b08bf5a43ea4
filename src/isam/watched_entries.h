// A key number's entries on their way into a new index, each shown with its
// record to an IndexEntryWatcher, so that a file derived from the index in
// key order is written as the index is (REORG's rebuild and SCAN's bulk load
// both write the search file so).
#ifndef ZEV_ISAM_WATCHED_ENTRIES_H_
#define ZEV_ISAM_WATCHED_ENTRIES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "isam/index_builder.h"
#include "isam/reorg.h"
#include "platform/file_system.h"

namespace zev::isam {

// The records of a data file read by number through two windows of whole
// records. A walk in about ascending record number (the key-1 order of a
// database SCAN wrote: a few entries sort away from their neighbours) reads
// the file in large pieces in one window and takes its short excursions in
// the other, read in small pieces until they too go on in order.
class RecordWindow {
 public:
  RecordWindow(platform::File& file, int32_t recordLength, RecordRef highest, size_t bufferBytes);

  // Record `ref` (1 to the highest): 0 with `*record` valid until the next
  // call, or the error of the read.
  [[nodiscard]] int16_t Get(RecordRef ref, std::span<const uint8_t>* record);

 private:
  static constexpr size_t kExcursionBytes = size_t{16} << 10;
  struct Window {
    std::vector<uint8_t> bytes;
    RecordRef first = 0;  // holds records first .. first + count - 1
    RecordRef count = 0;
  };

  platform::File& file_;
  size_t length_;
  RecordRef highest_;
  size_t most_;  // records of a large piece
  size_t few_;   // records of a small one
  std::array<Window, 2> windows_;
  int lastUsed_ = 0;
};

// A key number's entries on their way into the tree, each shown to the
// watcher with its record (as the converter gives it after a read).
class WatchedEntries : public IndexItemSource {
 public:
  WatchedEntries(IndexItemSource& entries, RecordWindow& records, const RecordConverter& converter,
                 int32_t recordLength, int32_t userValue, const IndexEntryWatcher& watcher);

  [[nodiscard]] int16_t Next(IndexItem* item) override;

 private:
  IndexItemSource& entries_;
  RecordWindow& records_;
  const RecordConverter& converter_;
  int32_t recordLength_;
  int32_t userValue_;
  const IndexEntryWatcher& watcher_;
  std::vector<uint8_t> record_;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_WATCHED_ENTRIES_H_
