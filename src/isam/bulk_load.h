// Filling a new, empty Fileblock in one go: records are appended through a
// write-behind buffer, each key number's entries are gathered in sorted runs
// of bounded size (spilled to a run file beside the database) and the whole
// index file is written at the end from their merge, its pages filled in
// order. A key already present is found as each record comes, by a hash set
// of the keys given so far that confirms every match against the stored
// record, so a caller refuses exactly the records that adding the keys one
// at a time would refuse. The records and their numbers are those that
// AddRecord would give; the trees hold the same entries with fuller pages.
#ifndef ZEV_ISAM_BULK_LOAD_H_
#define ZEV_ISAM_BULK_LOAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "isam/reorg.h"
#include "isam/store.h"
#include "platform/file_system.h"

namespace zev::isam {

struct Fileblock;
class ExternalSorter;
class KeyHashSet;
class SortRunFile;

// The key under `keyNumber` of a stored record (as ReindexFileblock's key
// builder): sets status.Ok false when it cannot be made.
using StoredKeyOf = Text (*)(std::span<const uint8_t> record, int keyNumber, StoreStatus& status);

// The bytes one key number's unsorted entries may take before they are
// sorted and spilled as a run.
inline constexpr size_t kBulkRunBytes = 2u << 20;

class BulkLoad {
 public:
  // On the Fileblock `handle` designates: open for writing, without records
  // or keys, and its key numbers without duplicates. `runFile` names the
  // file the sorted runs are spilled to (made only when needed, removed at
  // the end); `keyOf` gives a stored record's keys for the confirmation of
  // a match. A Fileblock that does not qualify fails the first operation
  // with 10445. `runBytes` (at least 4 KiB) bounds each key number's run.
  BulkLoad(Store& store, FileblockHandle handle, Text runFile, StoredKeyOf keyOf,
           size_t runBytes = kBulkRunBytes);
  // Removes the run file. An unfinished load leaves the Fileblock failed, so
  // its close keeps the UpdateMark.
  ~BulkLoad();
  BulkLoad(const BulkLoad&) = delete;
  BulkLoad& operator=(const BulkLoad&) = delete;

  // Whether a record added so far has `key` under `keyNumber`. Status Ok
  // unless reading a record back failed (then false).
  [[nodiscard]] bool Contains(int keyNumber, std::string_view key);
  // Appends `record` (cut or padded to the record length) as the next
  // record, with keys[k - 1] under key number k. The caller has made sure
  // none is present (Contains). 10125 for a key longer than its MaxKeyLen;
  // a failed write of the buffer: its error (10075 for a short write).
  void Add(RecordRef* ref, std::string_view record, std::span<const std::string_view> keys);
  // Writes the records buffered: the status tells.
  void Flush();
  // Flushes, merges the runs and writes the whole index file, and leaves
  // the Fileblock's headers as the files now hold them, for its close. A
  // `watcher` is told of the entries of its key number as the index is
  // written, each with its record.
  void Finish(const IndexEntryWatcher* watcher = nullptr);

  // Runs spilled to the run file so far (for tests).
  size_t RunsSpilled() const;

 private:
  void Fail(Fileblock* fb, int16_t error);
  // The key under `keyNumber` of record `ref`, from the buffer or the file.
  [[nodiscard]] int16_t StoredKey(Fileblock& fb, int keyNumber, RecordRef ref, Text* key);

  Store& store_;
  FileblockHandle handle_;
  StoredKeyOf keyOf_;
  bool finished_ = false;
  bool broken_ = false;    // a failure: nothing more is done
  bool merging_ = false;   // Finish has begun: the key sets are gone
  RecordRef added_ = 0;    // records given out
  RecordRef flushed_ = 0;  // records on the disk
  std::vector<uint8_t> buffer_;
  size_t bufferRecords_ = 0;  // records the buffer holds at most
  std::vector<std::unique_ptr<KeyHashSet>> sets_;
  std::unique_ptr<SortRunFile> runFile_;  // the runs of every key number's sort
  std::vector<std::unique_ptr<ExternalSorter>> sorters_;
  size_t spilled_ = 0;  // runs spilled, once the sorters are gone
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_BULK_LOAD_H_
