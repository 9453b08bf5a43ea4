// Buffered slot reading and appending for the reorganisation.
#include "isam/reorg_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "isam/file_names.h"
#include "isam/reorg.h"

namespace zev::isam {

using platform::File;
using platform::kDosOk;

// Reads and writes record files through a buffer of whole slots, and copies and closes files for
// the reorganisation. Slot n lies at byte n times the slot length, so both classes turn a running
// slot number into a file offset. SlotReader refills its buffer when less than one slot is left;
// SlotAppender collects records and writes them when the buffer is full, so a last, partly filled
// buffer reaches the file only through Flush. Functions that touch a file return 0 or a store
// error number.
[[nodiscard]] int16_t CloseFile(std::unique_ptr<File>* file) {
  if (*file == nullptr) return 0;
  platform::DosCode rc = (*file)->Close();
  // The pointer is cleared even when the close failed, so a second call finds null and returns 0
  // instead of closing again.
  file->reset();
  return rc == kDosOk ? 0 : kErrNotClosed;
}

[[nodiscard]] int16_t SyncDirectoryOf(platform::FileSystem& files, std::string_view name) {
  Text directory = DirectoryOf(name);
  if (directory.empty()) return 0;
  platform::DosCode rc = files.SyncDirectory(directory);
  return rc == kDosOk ? int16_t{0} : MapDosError(FileOperation::kReadWrite, rc);
}

namespace {

// Never below one slot, even when a slot is larger than the buffer asked for, since a buffer of 0
// slots could not make progress.
size_t RecordsPerBuffer(size_t slotLength, size_t bufferBytes) {
  return std::max<size_t>(1, std::min(bufferBytes, kReorgBufferBytes) / slotLength);
}

}  // namespace

// Shares the heap beyond the reserve among the buffers. With 10000 free, 2000 reserved and 2
// buffers each share is 4000, if the cap allows it: slots of 1500 get 4000, but slots of 2500 get
// just 2500, as two would not fit. `buffers` must not be 0.
size_t BufferBytesFor(size_t freeHeap, size_t reserved, int buffers, size_t slotLength) {
  size_t left = freeHeap > reserved ? freeHeap - reserved : 0;
  size_t each = std::min(kReorgBufferBytes, left / static_cast<size_t>(buffers));
  return each < 2 * slotLength ? slotLength : each;
}

// buffer_ is sized from slotLength_, so the class must declare slotLength_ first.
SlotReader::SlotReader(File& file, int32_t slotLength, int32_t firstSlot, size_t bufferBytes)
    : file_(file),
      slotLength_(static_cast<size_t>(slotLength)),
      nextSlot_(firstSlot),
      buffer_(RecordsPerBuffer(slotLength_, bufferBytes) * slotLength_) {}

// Hands out all slots still buffered in one span. If Next leaves 3 more behind its own, the span
// covers 4 and the position moves on by 3. The span points into the buffer and is overwritten by
// the next refill.
int16_t SlotReader::NextSlots(int32_t* firstSlot, std::span<const uint8_t>* bytes, bool* end) {
  if (int16_t error = Next(firstSlot, bytes, end); error != 0 || *end) return error;
  // Next took one slot; the rest of the buffer goes with it.
  const size_t more = (filled_ - pos_) / slotLength_;
  *bytes = std::span<const uint8_t>(bytes->data(), (more + 1) * slotLength_);
  pos_ += more * slotLength_;
  nextSlot_ += static_cast<int32_t>(more);
  return 0;
}

int16_t SlotReader::Next(int32_t* slot, std::span<const uint8_t>* bytes, bool* end) {
  *end = false;
  if (filled_ - pos_ < slotLength_) {
    *end = true;
    if (atEnd_) return 0;
    uint64_t offset = static_cast<uint64_t>(nextSlot_) * slotLength_;
    size_t got = 0;
    if (platform::DosCode rc = file_.ReadAt(offset, buffer_.data(), buffer_.size(), &got);
        rc != kDosOk) {
      // An error is returned once; later calls report a plain end, so the caller must not pass
      // over it.
      atEnd_ = true;
      return MapDosError(FileOperation::kReadWrite, rc);
    }
    // A short read marks the end of the file, which saves another read once the buffered slots are
    // used up.
    if (got < buffer_.size()) atEnd_ = true;
    // A trailing part of less than one slot is not a record.
    filled_ = got - got % slotLength_;
    pos_ = 0;
    if (filled_ == 0) return 0;
    *end = false;
  }
  *slot = nextSlot_;
  *bytes = std::span<const uint8_t>(buffer_.data() + pos_, slotLength_);
  pos_ += slotLength_;
  ++nextSlot_;
  return 0;
}

// written_ is the number of the last slot in the file: with firstSlot 1 it starts at 0, and the
// first write goes to slot 1.
SlotAppender::SlotAppender(File& file, int32_t slotLength, int32_t firstSlot, size_t bufferBytes)
    : file_(file),
      slotLength_(static_cast<size_t>(slotLength)),
      written_(firstSlot - 1),
      buffer_(RecordsPerBuffer(slotLength_, bufferBytes) * slotLength_),
      capacity_(RecordsPerBuffer(slotLength_, bufferBytes)) {}

int16_t SlotAppender::Append(std::span<const uint8_t> record) {
  std::memcpy(buffer_.data() + count_ * slotLength_, record.data(),
              std::min(record.size(), slotLength_));
  // The buffer is reused, so without this a short record would end in bytes of an earlier one.
  if (record.size() < slotLength_) {
    std::memset(buffer_.data() + count_ * slotLength_ + record.size(), 0,
                slotLength_ - record.size());
  }
  ++count_;
  // After a failed Flush the buffer is still full, so the caller must stop appending.
  return count_ == capacity_ ? Flush() : int16_t{0};
}

int16_t SlotAppender::AppendSlots(std::span<const uint8_t> records) {
  const size_t n = records.size() / slotLength_;
  // With room for 64 slots, up to 15 are copied into the buffer and 16 or more are written
  // directly from the caller's memory.
  if (n < capacity_ / 4) {
    // A short stretch joins the buffer.
    for (size_t i = 0; i < n; ++i) {
      if (int16_t error = Append(records.subspan(i * slotLength_, slotLength_)); error != 0) {
        return error;
      }
    }
    return 0;
  }
  // Slots already buffered come first in the file, and written_ must count them before the offset
  // is worked out.
  if (int16_t error = Flush(); error != 0) return error;
  uint64_t offset = static_cast<uint64_t>(written_ + 1) * slotLength_;
  if (int16_t error = WriteExactly(file_, offset, records.data(), n * slotLength_); error != 0) {
    return error;
  }
  written_ += static_cast<int32_t>(n);
  return 0;
}

int16_t SlotAppender::Flush() {
  if (count_ == 0) return 0;
  uint64_t offset = static_cast<uint64_t>(written_ + 1) * slotLength_;
  int16_t error = WriteExactly(file_, offset, buffer_.data(), count_ * slotLength_);
  if (error != 0) return error;
  // Advanced only after a successful write, so a failure leaves slot number and buffer as they
  // were.
  written_ += static_cast<int32_t>(count_);
  count_ = 0;
  return 0;
}

[[nodiscard]] int16_t CopyWholeFile(platform::FileSystem& files, const Text& from, const Text& to,
                                    size_t bufferBytes) {
  // Refused before either file is touched, so an existing target is kept.
  if (bufferBytes < 1024) return kErrReorgCopyBuffer;
  std::unique_ptr<File> source;
  if (platform::DosCode rc = files.OpenFile(from, platform::OpenMode::kReadOnly, true, &source);
      rc != kDosOk) {
    return MapDosError(FileOperation::kOpen, rc);
  }
  std::unique_ptr<File> target;
  if (platform::DosCode rc = files.CreateFile(to, &target); rc != kDosOk) {
    (void)CloseFile(&source);  // only read; the create's failure is the outcome
    return MapDosError(FileOperation::kCreate, rc);
  }
  std::vector<uint8_t> buffer(std::min(bufferBytes, kReorgBufferBytes));
  uint64_t offset = 0;
  int16_t error = 0;
  for (;;) {
    size_t got = 0;
    if (platform::DosCode rc = source->ReadAt(offset, buffer.data(), buffer.size(), &got);
        rc != kDosOk) {
      error = MapDosError(FileOperation::kReadWrite, rc);
      break;
    }
    if (got == 0) break;
    if ((error = WriteExactly(*target, offset, buffer.data(), got)) != 0) break;
    offset += got;
    if (got < buffer.size()) break;
  }
  // Only a complete copy is synced. After an error the partly written target stays under its name
  // for the caller to deal with.
  if (error == 0) {
    if (platform::DosCode rc = target->Sync(); rc != kDosOk) {
      error = MapDosError(FileOperation::kReadWrite, rc);
    }
  }
  int16_t closeTarget = CloseFile(&target);
  (void)CloseFile(&source);  // only read: its close cannot lose the copy
  return error != 0 ? error : closeTarget;
}

}  // namespace zev::isam
