// The store's two reorganisation operations, which REORG runs one after the
// other between InitStore and ExitStore with no Fileblock open: the data file
// is rewritten without its deleted slots (RestructureDataFile), then the index
// is built again from the records that remain (ReindexFileblock). Both work on
// whole files, leave them closed and report through the store's StoreStatus.
#ifndef ZEV_ISAM_REORG_H_
#define ZEV_ISAM_REORG_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/text.h"
#include "isam/errors.h"
#include "isam/external_sort.h"
#include "isam/store.h"

namespace zev::isam {

// Error numbers only the reorganisation raises.
enum : int16_t {
  kErrReorgLocked = 10399,  // the data file could not be renamed (a lock)
  kErrReorgDataFileNotFound = 10410,
  kErrReorgCopyBuffer = 10420,  // no copy buffer of 1,024 bytes
  kErrReorgBothFiles = 10465,   // data and save file exist simultaneously
  kErrReorgKeyBuilder = 10470,
  kErrReorgRestructurer = 10475,
};

// The longest record either operation accepts.
inline constexpr int32_t kMaxReorgRecordLength = 65535;

// Decides whether an old record is kept and fills the new record buffer.
// `*length` is the old record length on entry. Reports failure by setting
// `status.Ok` to false.
using RecordRestructurer =
    std::function<bool(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord,
                       int32_t* length, StoreStatus& status)>;

// The key of `record` for key number `keyNumber` (at most 255 characters).
// Reports failure by setting `status.Ok` to false.
using KeyBuilder =
    std::function<Text(std::span<const uint8_t> record, int keyNumber, StoreStatus& status)>;

// Called with direction 1 after a record is read and 0 before it is written.
enum : int { kConvertBeforeWrite = 0, kConvertAfterRead = 1 };
using RecordConverter = std::function<void(std::span<uint8_t> record, int32_t length, int direction,
                                           int32_t userValue)>;

// The store's own restructurer: false for a deleted slot (first 4 bytes not
// all 0); otherwise copies `*length` bytes (at most the new buffer's size)
// and returns true. Bytes of the new buffer beyond them are 0.
bool DefaultRestructurer(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord,
                         int32_t* length, StoreStatus& status);

// The converter that leaves every record as it is.
void UnchangedRecord(std::span<uint8_t> record, int32_t length, int direction, int32_t userValue);

// Rewrites the data file of `path`: the old file becomes the save file (SAV),
// every live record is copied in slot order into a new data file, numbered
// from 1, and the save file is deleted; the old index (and any dialog file)
// is deleted. The new data file is written under the extension NEW and
// renamed into place when complete, so a run killed at any point leaves
// either the old data file, or the save file (which the next call takes as
// its source), or the complete new file alone (renamed into place by the next
// call). When the old data file declared keys or was itself marked, the new
// one keeps its UpdateMark set until ReindexFileblock has built the index.
// Failures: 10465 save and data file both present (nothing changed); 10410
// neither; 10399 the data file cannot be renamed (locked); 10412 a length
// above 65,535; 10020 a new length below 21; 10475 the restructurer failed;
// file errors as the store maps them. On a failure after the new file was
// started it is deleted and the save file goes back to the data file's name
// unless it was there when the call began.
// Records are always fixed-length: `variableLength` and `lengthAdjustment`
// are not used.
void RestructureDataFile(Store& store, const Text& path, int32_t newRecordLength,
                         int32_t oldRecordLength, uint8_t variableLength, int32_t lengthAdjustment,
                         const RecordRestructurer& restructurer, const RecordConverter& converter,
                         int32_t userValue);

// Builds a new index for the data file of `path` with `keyCount` key numbers
// defined by `keys`: each key number in turn, every live record in slot order
// gets the key `builder` gives. A key that is already present is reported in
// the message file (the data file's name with extension MSG) and, with
// `deleteDuplicates`, its record is deleted (with the keys it got under
// earlier key numbers). `*errorsWritten` is true exactly when the message
// file was created in this call; an old message file is always deleted. The
// data file ends with the key count and UpdateMark 0; it is never deleted or
// renamed. Failures: 10215 the data file is inconsistent (nothing changed);
// 10412; 10470 the builder failed; 10125 a key too long; 9500 + the I/O
// result when the message file cannot be created or written; file errors.
// After a failure past the check the index holds the keys added so far,
// records deleted as duplicates stay deleted and the UpdateMark stays set.
// The keys are sorted in runs of `sortRunBytes` a key number (spilled to the
// data file's name with extensions S01, S02, ..., removed before the call
// returns). A `watcher` is told of the entries of one key number as the new
// index is written (only when every pass succeeded).
struct IndexEntryWatcher;
void ReindexFileblock(Store& store, const Text& path, int keyCount, const KeyDefinitions& keys,
                      uint8_t variableLength, const KeyBuilder& builder, uint8_t deleteDuplicates,
                      bool* errorsWritten, const RecordConverter& converter, int32_t userValue,
                      size_t sortRunBytes = kSortRunBytes,
                      const IndexEntryWatcher* watcher = nullptr);

// Every entry of key number `keyNumber` that goes into the new index, in key
// order, with its record as the key builder saw it (valid for the call), so
// that a file derived from the index in key order is written on the way
// instead of by a walk of the finished tree.
struct IndexEntryWatcher {
  int keyNumber = 1;
  std::function<void(std::string_view key, RecordRef ref, std::span<const uint8_t> record)> entry;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_REORG_H_
