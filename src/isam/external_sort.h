// Sorting (key, record reference) pairs in bounded memory, for the bulk
// builds of an index (REORG's rebuild, SCAN's build at its end): the one
// sorter both use.
//
// Pairs are gathered into a run buffer of a fixed budget. When the next pair
// would take the buffer past the budget, the run is sorted and appended to a
// run file; reading then merges the runs (a k-way merge, one read buffer a
// run, kSortReadBytes shared out among them). A sort that never fills its
// buffer stays in memory and never touches a file, unless it is parked
// (Park: its one run goes to the file, so that its memory is free for the
// next sort while it waits to be read). Memory: the budget, plus the read
// buffers while reading.
//
// The run file is made through the store's file services (CreateFile: a name
// already there, such as one left by a crashed run, is removed first and the
// file is created anew, never through a symbolic link) and is deleted by
// Discard or the destructor, so it is gone on every way out of a run that
// ends normally. A run killed on the way leaves it behind; the next sorter
// given the same path replaces it. Pick a name in the database's directory
// that no other file of the database uses (SortFileName). Several sorters may
// share one run file (SortRunFile): each reads back only its own runs.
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

// The run budget of REORG's rebuild: one sort at a time holds it (the sorts
// of the key numbers before are parked), so that the keys of a database of
// about 200,000 directories sort in one run.
inline constexpr size_t kSortRunBytes = size_t{20} << 20;
// The read buffers of one merge share this much (each at least 64 KiB).
inline constexpr size_t kSortReadBytes = size_t{4} << 20;
// The longest key a sorter takes.
inline constexpr size_t kSortMaxKey = 255;

// The run file of sort number `number` (1 to 99) beside the data file
// `dataName`: its name with extension Snn.
Text SortFileName(std::string_view dataName, int number);

// A file that sorted runs are appended to and read back from, made on the
// first append and deleted by Discard or the destructor.
class SortRunFile {
 public:
  SortRunFile(platform::FileSystem& files, Text path);
  ~SortRunFile();
  SortRunFile(const SortRunFile&) = delete;
  SortRunFile& operator=(const SortRunFile&) = delete;

  // Appends `n` bytes at the end; `*offset` is where they went.
  [[nodiscard]] int16_t Append(const uint8_t* bytes, size_t n, uint64_t* offset);
  [[nodiscard]] int16_t Read(uint64_t offset, uint8_t* into, size_t n);
  // Closes and deletes the file, if it was made: 0 or the error of the close
  // or the deletion.
  [[nodiscard]] int16_t Discard();

 private:
  platform::FileSystem& files_;
  Text path_;
  std::unique_ptr<platform::File> file_;
  uint64_t size_ = 0;
};

// One pair of a run held in memory, with the rank of its key at the depth
// being sorted (the key's bytes there, as integers).
struct RunEntry {
  uint64_t high;
  uint64_t low;
  uint32_t offset;  // of the pair's length byte in the arena
  RecordRef ref;
  void RankAt(std::string_view key, size_t depth);
};

// The run buffer a sort gathers into: keys (each after its length byte) and
// their entries. Sorts that never gather at the same time (REORG's, one key
// number after the other, each parked before the next begins) may share one,
// so that its pages are taken once.
struct SortMemory {
  Text arena;
  std::vector<RunEntry> entries;
};

struct SortedEntry {
  std::string_view key;  // valid until the next call of Next, Rewind or Discard
  RecordRef ref = 0;
};

class ExternalSorter {
 public:
  // `runBytes`: the run buffer's budget (keys and their bookkeeping); a run
  // holds at least one pair. The first form spills to a file of its own at
  // `path`; the second to `runs`, which must outlive the sorter. `memory`,
  // when given, is the run buffer (else the sorter has its own). REQUIRES:
  // no other sort holds pairs in a shared `memory` while this one adds.
  ExternalSorter(platform::FileSystem& files, Text path, size_t runBytes = kSortRunBytes,
                 SortMemory* memory = nullptr);
  ExternalSorter(SortRunFile& runs, size_t runBytes, SortMemory* memory = nullptr);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Adds one pair. REQUIRES: not finished; key.size() <= kSortMaxKey.
  [[nodiscard]] int16_t Add(std::string_view key, RecordRef ref);
  // Ends the adding and starts reading at the first pair in order.
  [[nodiscard]] int16_t Finish();
  // Moves the pairs still held in memory to the run file, so that the sort
  // holds only its read buffers, and starts reading again at the first pair.
  // REQUIRES: finished.
  [[nodiscard]] int16_t Park();
  // The next pair in order, or `*end` true after the last. REQUIRES: finished.
  [[nodiscard]] int16_t Next(SortedEntry* entry, bool* end);
  // Starts reading again at the first pair. REQUIRES: finished.
  [[nodiscard]] int16_t Rewind();
  // Frees the buffers and closes and deletes its own run file: 0 or the
  // error of the close or the deletion (the pairs are gone either way).
  [[nodiscard]] int16_t Discard();

  size_t size() const { return count_; }
  // Whether the run buffer holds pairs of this sort.
  bool HoldsMemory() const { return holding_; }
  // How many runs went to the run file (0: all in memory).
  size_t SpilledRuns() const { return runs_.size(); }
  // After Finish: true when no two pairs have the same key, as the sort in
  // memory of the only run found; false when it found two, or the pairs went
  // to the run file before Finish (the merge would have to tell).
  bool KeysKnownDistinct() const { return knownDistinct_; }

 private:
  struct Run {
    uint64_t begin;
    uint64_t end;
  };
  class Cursor;

  std::string_view KeyOf(const RunEntry& e) const {
    return {arena_.data() + e.offset + 1, static_cast<uint8_t>(arena_[e.offset])};
  }
  // Sorts the run in memory: false when two of its keys are equal.
  bool SortRun();
  // Appends the run held in memory to the run file (sorting it first unless
  // `sorted`) and empties the buffer.
  [[nodiscard]] int16_t Spill(bool sorted);
  [[nodiscard]] int16_t Failed(int16_t error);
  void FreeMemory();

  std::unique_ptr<SortRunFile> ownFile_;
  SortRunFile& file_;
  std::unique_ptr<SortMemory> ownMemory_;
  bool sharedMemory_;
  Text& arena_;
  std::vector<RunEntry>& entries_;
  size_t runBytes_;
  size_t count_ = 0;
  size_t held_ = 0;       // pairs of this sort in entries_ once finished
  bool holding_ = false;  // entries_ holds pairs of this sort
  bool finished_ = false;
  bool knownDistinct_ = false;
  int16_t error_ = 0;
  std::vector<Run> runs_;
  // Reading: the in-memory run's position, or the merge of the spilled ones.
  size_t memoryPos_ = 0;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  std::vector<size_t> heap_;  // indices into cursors_, smallest on top
  bool pending_ = false;      // the top cursor's entry was handed out
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_EXTERNAL_SORT_H_
