// The record operations. Record numbers are given out from the record
// FreeChain, last in first out, else by appending; a slot is written at once.
// The chain is checked link by link before it is followed, and nothing is
// written into a data file found damaged.
#include <algorithm>
#include <cassert>
#include <span>
#include <string>

#include "isam/fileblock.h"
#include "isam/format.h"
#include "isam/operation.h"
#include "isam/page_cache.h"
#include "isam/store.h"

namespace zev::isam {

namespace {

// Taken in 64 bits: the slot after the highest record number has an offset
// too (the end of the file).
uint64_t SlotOffset(const Fileblock& fb, int64_t ref) {
  return static_cast<uint64_t>(ref * fb.recordLength);
}

}  // namespace

void Store::AddRecord(FileblockHandle handle, RecordRef* ref, std::string_view record) {
  StoreOperation op(*this, handle);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  if (fb->readOnly) {
    op.Fail(kErrReadOnly);
    return;
  }
  if (fb->dataDamaged) {
    op.Fail(kErrConsistency);
    return;
  }
  // The first write of a change that appends a slot is the slot itself,
  // before the UpdateMark: the mark's sync then makes both durable, and the
  // data file needs no sync of its own before the clean mark. Until the
  // header counts the slot, a file one slot longer than its header says is
  // refused at open (10010), as a marked one is, so a run that dies between
  // the two leaves what a run that dies after the mark leaves. A reused
  // slot lies inside the file: it is written after the mark.
  bool reused = fb->freeHead != kEndOfChain;
  const bool beforeMark = !reused && !fb->updateMarkWritten;
  if (!beforeMark && !op.BeginChange()) return;
  int32_t number = 0;
  int32_t link = kEndOfChain;
  if (!reused) {
    // A new record goes right after the last slot; a file shorter than its
    // header's count (a data file from elsewhere) is not extended across
    // the gap. A header whose count leaves no number free is damage too.
    if (fb->highestRecord == INT32_MAX ||
        fb->dataBytes < SlotOffset(*fb, int64_t{fb->highestRecord} + 1)) {
      fb->NoteDamage(false, "data file of " + std::to_string(fb->dataBytes) +
                                " bytes is shorter than its highest record " +
                                DecimalText(fb->highestRecord));
      op.Fail(kErrConsistency);
      return;
    }
    number = fb->highestRecord + 1;
  } else {
    number = fb->freeHead;
    if (fb->freeCount <= 0 || number < 1 || number > fb->highestRecord) {
      fb->NoteDamage(false, "record FreeChain head " + DecimalText(number) + " out of range");
      op.Fail(kErrConsistency);
      return;
    }
    uint8_t image[4];
    if (int16_t e = ReadExactly(*fb->dataFile, SlotOffset(*fb, number), image, sizeof image)) {
      if (e == kErrRead) fb->NoteDamage(false, "record slot " + DecimalText(number) + " missing");
      op.Fail(e);
      return;
    }
    link = GetI32(image);
    if (link == 0 || link < kEndOfChain || link > fb->highestRecord || link == number) {
      fb->NoteDamage(
          false, "record FreeChain link " + DecimalText(link) + " in slot " + DecimalText(number));
      op.Fail(kErrConsistency);
      return;
    }
  }
  std::string_view slot = record.substr(0, static_cast<size_t>(fb->recordLength));
  Text padded;
  if (slot.size() < static_cast<size_t>(fb->recordLength)) {
    padded.assign(slot);
    padded.resize(static_cast<size_t>(fb->recordLength), '\0');
    slot = padded;
  }
  // The chain changes only after the slot is written, so a failed write
  // leaves it as it was. A slot is written whole, after the UpdateMark (but
  // for the appended one above), and only a free one or the next after the
  // last.
  assert(!fb->readOnly && (fb->updateMarkWritten || beforeMark));
  assert(slot.size() == static_cast<size_t>(fb->recordLength));
  assert(number >= 1 && (reused ? number <= fb->highestRecord : number == fb->highestRecord + 1));
  if (int16_t e =
          fb->dataBlock.Write(*fb->dataFile, SlotOffset(*fb, number), slot.data(), slot.size())) {
    op.Fail(e);
    return;
  }
  if (beforeMark) {
    if (!op.BeginChange()) return;
  } else {
    fb->dataWrittenSinceSync = true;
  }
  if (reused) {
    fb->freeHead = link;
    --fb->freeCount;
  } else {
    fb->highestRecord = number;
    fb->dataBytes = std::max<uint64_t>(fb->dataBytes, SlotOffset(*fb, int64_t{number} + 1));
  }
  assert(fb->freeCount >= 0);
  *ref = number;
}

void Store::ReadRecord(FileblockHandle handle, RecordRef ref, Text* record, uint8_t /*flag*/) {
  std::string_view slot;
  ReadRecordInPlace(handle, ref, &slot);
  if (status_.Ok) record->assign(slot);
}

void Store::ReadRecordInPlace(FileblockHandle handle, RecordRef ref, std::string_view* record) {
  StoreOperation op(*this, handle);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  // A negative number lies before the file; like one past its end it cannot
  // give a whole record.
  if (ref < 0) {
    op.Fail(kErrRead);
    return;
  }
  std::span<const uint8_t> slot;
  int16_t e = fb->dataBlock.Read(*fb->dataFile, SlotOffset(*fb, ref),
                                 static_cast<size_t>(fb->recordLength), &slot);
  if (e != 0) {
    op.Fail(e);
    return;
  }
  *record = {reinterpret_cast<const char*>(slot.data()), slot.size()};
}

void Store::DeleteRecord(FileblockHandle handle, RecordRef ref) {
  StoreOperation op(*this, handle);
  Fileblock* fb = op.fb();
  if (fb == nullptr) return;
  if (fb->readOnly) {
    op.Fail(kErrReadOnly);
    return;
  }
  if (ref < 1 || ref > fb->highestRecord) {
    op.Fail(kErrRecordZero);
    return;
  }
  if (fb->dataDamaged) {
    op.Fail(kErrConsistency);
    return;
  }
  // The count cannot pass the highest number in a sound chain; one that
  // would wrap comes from a damaged header.
  if (fb->freeCount == INT32_MAX) {
    fb->NoteDamage(false, "record FreeChain count " + DecimalText(fb->freeCount) + " full");
    op.Fail(kErrConsistency);
    return;
  }
  if (!op.BeginChange()) return;
  assert(!fb->readOnly && fb->updateMarkWritten && ref >= 1 && ref <= fb->highestRecord);
  uint8_t image[4];
  PutI32(image, fb->freeHead);
  fb->dataWrittenSinceSync = true;
  if (int16_t e = fb->dataBlock.Write(*fb->dataFile, SlotOffset(*fb, ref), image, sizeof image)) {
    op.Fail(e);
    return;
  }
  fb->freeHead = ref;
  ++fb->freeCount;
}

}  // namespace zev::isam
