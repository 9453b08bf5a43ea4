// Sorting (key, record reference) pairs in bounded memory, for the bulk
// builds of an index (REORG's rebuild, SCAN's build at its end).
//
// Pairs are gathered into a run buffer of a fixed budget. When the next pair
// would take the buffer past the budget, the run is sorted and appended to a
// run file; reading then merges the runs (a k-way merge, one read buffer of
// kSortReadBytes a run). A sort that never fills its buffer stays in memory
// and never creates a file. Memory: the budget, plus kSortReadBytes for each
// run while reading (one run for every `runBytes` of entries).
//
// The run file is made through the store's file services (CreateFile: a name
// already there, such as one left by a crashed run, is removed first and the
// file is created anew, never through a symbolic link) and is deleted by
// Discard or the destructor, so it is gone on every way out of a run that
// ends normally. A run killed on the way leaves it behind; the next sorter
// given the same path replaces it. Pick a name in the database's directory
// that no other file of the database uses (SortFileName).
//
// Order: the store's key order, unsigned bytes with a shorter prefix first,
// and among equal keys ascending record reference. With every pair distinct,
// that is one order, so the result does not depend on the run budget.
//
// Use:
//   ExternalSorter sorter(files, SortFileName(names.data, 1), kSortRunBytes);
//   for (...) if (int16_t e = sorter.Add(key, ref)) return e;
//   if (int16_t e = sorter.Finish()) return e;
//   SortedEntry entry; bool end;
//   while ((e = sorter.Next(&entry, &end)) == 0 && !end) use(entry);
//   // sorter.Rewind() reads the whole sequence again.
// All calls return 0 or the store's error number of the failed file
// operation (10070/10075 for short transfers, MapDosError otherwise); after
// a failure every later call returns the same number (the REQUIRES above
// then no longer apply).
#ifndef ZEV_ISAM_EXTERNAL_SORT_H_
#define ZEV_ISAM_EXTERNAL_SORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "isam/store.h"
#include "platform/file_system.h"

namespace zev::isam {

// The run budget the store's own builds use.
inline constexpr size_t kSortRunBytes = size_t{4} << 20;
// The read buffer of each run while merging.
inline constexpr size_t kSortReadBytes = size_t{64} << 10;
// The longest key a sorter takes.
inline constexpr size_t kSortMaxKey = 255;

// The run file of sort number `number` (1 to 99) beside the data file
// `dataName`: its name with extension Snn.
Text SortFileName(std::string_view dataName, int number);

struct SortedEntry {
  std::string_view key;  // valid until the next call of Next, Rewind or Discard
  RecordRef ref = 0;
};

class ExternalSorter {
 public:
  // `runBytes`: the run buffer's budget (keys and their bookkeeping); a run
  // holds at least one pair.
  ExternalSorter(platform::FileSystem& files, Text path, size_t runBytes = kSortRunBytes);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Adds one pair. REQUIRES: not finished; key.size() <= kSortMaxKey.
  [[nodiscard]] int16_t Add(std::string_view key, RecordRef ref);
  // Ends the adding and starts reading at the first pair in order.
  [[nodiscard]] int16_t Finish();
  // The next pair in order, or `*end` true after the last. REQUIRES: finished.
  [[nodiscard]] int16_t Next(SortedEntry* entry, bool* end);
  // Starts reading again at the first pair. REQUIRES: finished.
  [[nodiscard]] int16_t Rewind();
  // Frees the buffers and closes and deletes the run file: 0 or the error
  // of the close or the deletion (the pairs are gone either way).
  [[nodiscard]] int16_t Discard();

  size_t size() const { return count_; }
  // How many runs went to the run file (0: all in memory).
  size_t SpilledRuns() const { return runs_.size(); }

 private:
  struct Entry {
    uint32_t offset;  // in arena_
    uint8_t length;
    RecordRef ref;
  };
  struct Run {
    uint64_t begin;
    uint64_t end;
  };
  class Cursor;

  std::string_view KeyOf(const Entry& e) const { return {arena_.data() + e.offset, e.length}; }
  void SortRun();
  [[nodiscard]] int16_t Spill();
  [[nodiscard]] int16_t Failed(int16_t error);

  platform::FileSystem& files_;
  Text path_;
  size_t runBytes_;
  size_t count_ = 0;
  bool finished_ = false;
  int16_t error_ = 0;
  Text arena_;
  std::vector<Entry> entries_;
  std::unique_ptr<platform::File> file_;
  uint64_t fileSize_ = 0;
  std::vector<Run> runs_;
  // Reading: the in-memory run's position, or the merge of the spilled ones.
  size_t memoryPos_ = 0;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  std::vector<size_t> heap_;  // indices into cursors_, smallest on top
  bool pending_ = false;      // the top cursor's entry was handed out
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_EXTERNAL_SORT_H_
