// The file work the reorganisation shares: reading a data file slot by slot
// through a read-ahead buffer, appending records through a write-behind
// buffer, exact reads and writes with the store's error numbers, and copying
// a whole file. The buffers only group the file operations; what reaches the
// disk is the same as one read and one write per record.
#ifndef ZEV_ISAM_REORG_FILES_H_
#define ZEV_ISAM_REORG_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "isam/errors.h"
#include "isam/page_cache.h"
#include "platform/file_system.h"

namespace zev::isam {

// The largest read-ahead or write-behind buffer; each holds as many whole
// records as fit, at least 2, or a single record when the heap has no room.
inline constexpr size_t kReorgBufferBytes = 1u << 20;

// The size for each of `buffers` buffers out of `freeHeap` bytes once
// `reserved` bytes are taken: shrunk to fit, and down to one record of
// `slotLength` (the buffer given up) when not even two fit.
size_t BufferBytesFor(size_t freeHeap, size_t reserved, int buffers, size_t slotLength);

inline void FailWith(StoreStatus& status, int16_t error) {
  status.Ok = false;
  status.ErrorNumber = error;
}

// ReadExactly and WriteExactly are the store's own (page_cache.h).
// Closes `file` if it is open: 0, or 10160 when the close failed.
[[nodiscard]] int16_t CloseFile(std::unique_ptr<platform::File>* file);

// Makes the names in the directory of the file `name` durable (after files
// there were created, renamed or deleted): 0, or the error number of the
// failed sync. A name without a directory is taken as it is.
[[nodiscard]] int16_t SyncDirectoryOf(platform::FileSystem& files, std::string_view name);

// Whole slots of a data file from slot `firstSlot` on, in order. A trailing
// part shorter than one slot is ignored, as a short read ends the walk.
class SlotReader {
 public:
  SlotReader(platform::File& file, int32_t slotLength, int32_t firstSlot, size_t bufferBytes);
  // The next slot: 0 with `*slot` and `*bytes` set, or 0 and `*end` true at
  // the end of the file, or the error number of a failed read (the walk is
  // then over). `*bytes` stays valid until the next call.
  [[nodiscard]] int16_t Next(int32_t* slot, std::span<const uint8_t>* bytes, bool* end);
  // Next for every whole slot the buffer holds from here: `*bytes` holds
  // them one after the other from slot `*firstSlot` on.
  [[nodiscard]] int16_t NextSlots(int32_t* firstSlot, std::span<const uint8_t>* bytes, bool* end);

 private:
  platform::File& file_;
  size_t slotLength_;
  int32_t nextSlot_;  // the slot at buffer_[pos_]
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t filled_ = 0;
  bool atEnd_ = false;
};

// Appends fixed-length records to a data file from slot `firstSlot` on,
// writing whole blocks of records.
class SlotAppender {
 public:
  SlotAppender(platform::File& file, int32_t slotLength, int32_t firstSlot, size_t bufferBytes);
  // 0, or the error of writing a full block.
  [[nodiscard]] int16_t Append(std::span<const uint8_t> record);
  // Appends whole records one after the other (a multiple of the slot
  // length): a long stretch is written as it is, without a copy.
  [[nodiscard]] int16_t AppendSlots(std::span<const uint8_t> records);
  // Writes the records still buffered: 0 or the error.
  [[nodiscard]] int16_t Flush();
  // The highest record number written so far (flushed or buffered).
  int32_t Highest() const { return written_ + static_cast<int32_t>(count_); }

 private:
  platform::File& file_;
  size_t slotLength_;
  int32_t written_;  // highest slot on disk
  std::vector<uint8_t> buffer_;
  size_t capacity_;  // records per block
  size_t count_ = 0;
};

// Copies the file `from` to `to` (created or emptied), both held
// exclusively while copying, through a buffer of at most `bufferBytes`. 0 or
// the error number; 10420 when the buffer would be below 1,024 bytes.
[[nodiscard]] int16_t CopyWholeFile(platform::FileSystem& files, const Text& from, const Text& to,
                                    size_t bufferBytes);

}  // namespace zev::isam

#endif  // ZEV_ISAM_REORG_FILES_H_
