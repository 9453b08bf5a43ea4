// The page cache: lookup by (Fileblock, key number, page), reuse of the least
// recently used unpinned buffer, write-back of the used part only.
#include "isam/page_cache.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "isam/errors.h"

namespace zev::isam {

// Moves index pages between the index files and a fixed list of buffers. Find and Fresh get a
// buffer from TakeBuffer, which may first write back and empty the oldest unpinned one; they then
// fill it, pin it, move it to the head and index it with Enter. The bufferOf index of each key
// must agree with the buffers' own fb, keyNumber and page, so Forget clears both together.
// WriteBack and Find share scratch_, whose bytes last only until the next transfer. Changes stay
// in memory until reuse or Flush, and Drop discards them.
[[nodiscard]] int16_t TransferError(platform::DosCode code, size_t done, size_t n, bool writing) {
  // An error code outranks the count. With code 0, moving 100 of 512 bytes gives kErrRead or
  // kErrWrite, depending on the direction.
  if (code != platform::kDosOk) return MapDosError(FileOperation::kReadWrite, code);
  if (done < n) return writing ? kErrWrite : kErrRead;
  return 0;
}

[[nodiscard]] int16_t ReadExactly(platform::File& f, uint64_t offset, void* buf, size_t n) {
  size_t got = 0;
  platform::DosCode code = f.ReadAt(offset, buf, n, &got);
  return TransferError(code, got, n, false);
}

[[nodiscard]] int16_t WriteExactly(platform::File& f, uint64_t offset, const void* buf, size_t n) {
  size_t written = 0;
  platform::DosCode code = f.WriteAt(offset, buf, n, &written);
  return TransferError(code, written, n, true);
}

int PageCache::Lookup(Fileblock& fb, int keyNumber, int32_t page) {
  const std::vector<int32_t>& index = fb.Key(keyNumber).bufferOf;
  size_t at = static_cast<size_t>(page);
  // The index stores buffer + 1, so 0 means not cached: buffer 0 is stored as 1, and a stored 0
  // comes back as -1, as does a page past the vector's end.
  return at < index.size() ? index[at] - 1 : -1;
}

void PageCache::Enter(Fileblock& fb, int keyNumber, int32_t page, int buffer) {
  std::vector<int32_t>& index = fb.Key(keyNumber).bufferOf;
  size_t at = static_cast<size_t>(page);
  if (at >= index.size()) {
    // Removing a page the index never reached needs no growth.
    if (buffer < 0) return;
    // At least doubles, so rising page numbers do not resize each time: size 4 and page 9 give
    // max(10, 8) = 10. New slots are 0, not cached.
    index.resize(std::max(at + 1, index.size() * 2), 0);
  }
  index[at] = buffer + 1;
}

PageCache::PageCache(int buffers) : buffers_(static_cast<size_t>(buffers)) {
  for (int i = 0; i < buffers; ++i) {
    Buffer& b = buffers_[static_cast<size_t>(i)];
    // Not cleared: a page is decoded or started before it is read.
    b.image = std::make_unique_for_overwrite<IndexPage>();
    b.older = i + 1 < buffers ? i + 1 : -1;
    b.newer = i - 1;
  }
  head_ = 0;
  tail_ = buffers - 1;
  // Sized for the largest page and key, so one slot of any key number fits.
  scratch_.resize(static_cast<size_t>(PageBytes(kMaxPageSize, kMaxKeyLen)));
}

// Leaves the buffer outside the list; the caller must link it in again at one end, or TakeBuffer
// can no longer reach it.
void PageCache::Unlink(int buffer) {
  Buffer& b = buffers_[static_cast<size_t>(buffer)];
  if (b.newer >= 0) {
    buffers_[static_cast<size_t>(b.newer)].older = b.older;
  } else {
    head_ = b.older;
  }
  if (b.older >= 0) {
    buffers_[static_cast<size_t>(b.older)].newer = b.newer;
  } else {
    tail_ = b.newer;
  }
  b.newer = b.older = -1;
}

void PageCache::Touch(int buffer) {
  if (buffer == head_) return;
  Unlink(buffer);
  Buffer& b = buffers_[static_cast<size_t>(buffer)];
  b.older = head_;
  if (head_ >= 0) buffers_[static_cast<size_t>(head_)].newer = buffer;
  head_ = buffer;
  if (tail_ < 0) tail_ = buffer;
}

int16_t PageCache::WriteBack(Buffer& b) {
  if (!b.changed) return 0;
  Fileblock& fb = *b.fb;
  if (fb.indexDamaged || fb.indexFile == nullptr) {
    // Reported as success, so that Flush goes on to empty the buffers.
    b.changed = false;  // nothing is written into a damaged index file
    return 0;
  }
  const KeyDescriptor& kd = fb.Key(b.keyNumber);
  // What is written is a whole page of this key number, in its slot: a page
  // changed only after the UpdateMark, holding 1..PageSize entries (the
  // spare slot of an overflow never reaches the disk), and no longer than
  // the slot.
  assert(!fb.readOnly && fb.updateMarkWritten);
  assert(b.page >= 1 && b.page <= kd.highestPage && b.page <= fb.rows);
  assert(b.image->free || (b.image->count >= 1 && b.image->count <= kd.PageSize));
  size_t n = b.image->EncodeTo(kd.maxKeyLen, scratch_.data());
  assert(n <= static_cast<size_t>(kd.pageBytes));
  size_t written = 0;
  platform::DosCode code = fb.indexFile->WriteAt(
      static_cast<uint64_t>(fb.PageOffset(b.keyNumber, b.page)), scratch_.data(), n, &written);
  ++writes_;
  if (int16_t e = TransferError(code, written, n, true)) {
    // The page keeps its changed flag and its buffer, so the change is not lost from memory.
    fb.failed = true;
    return e;
  }
  b.changed = false;
  return 0;
}

void PageCache::Forget(int buffer) {
  Buffer& b = buffers_[static_cast<size_t>(buffer)];
  assert(b.pins == 0);  // a PageRef to it would see another page
  // -1 is stored as 0, so Lookup stops finding the page. Unwritten changes are lost here; a caller
  // that wants them kept runs WriteBack first.
  if (b.fb != nullptr) Enter(*b.fb, b.keyNumber, b.page, -1);
  b.fb = nullptr;
  b.changed = false;
  if (buffer == tail_) return;
  Unlink(buffer);
  b.newer = tail_;
  if (tail_ >= 0) buffers_[static_cast<size_t>(tail_)].older = buffer;
  tail_ = buffer;
  if (head_ < 0) head_ = buffer;
}

PageCache::TakenBuffer PageCache::TakeBuffer() {
  int victim = tail_;
  // Walks from the oldest towards the newest: if the tail is pinned and its newer neighbour is
  // not, the neighbour is taken.
  while (victim >= 0 && buffers_[static_cast<size_t>(victim)].pins > 0) {
    victim = buffers_[static_cast<size_t>(victim)].newer;
  }
  if (victim >= 0 && buffers_[static_cast<size_t>(victim)].fb == nullptr) return {victim, 0};
  // Cannot happen with 8 buffers and at most 4 pins; kept as a refusal.
  if (victim < 0) return {-1, kErrBufferBelowMaxHeight};
  // The victim may belong to another Fileblock than the one asking. A failed write then marks the
  // victim's owner failed, while the error goes to the asker.
  if (int16_t e = WriteBack(buffers_[static_cast<size_t>(victim)])) return {-1, e};
  Forget(victim);
  return {victim, 0};
}

PageResult PageCache::Find(Fileblock& fb, int keyNumber, int32_t page, PageUse use) {
  KeyDescriptor& kd = fb.Key(keyNumber);
  // Comes before Lookup and PageOffset, since a link read from disk may hold any number and Lookup
  // casts it to an unsigned index.
  if (page < 1 || page > kd.highestPage) {
    fb.NoteDamage(true, "key " + DecimalText(keyNumber) + ": link to page " + DecimalText(page) +
                            " outside 1.." + DecimalText(kd.highestPage));
    return {PageRef(), kErrConsistency};
  }
  if (int cached = Lookup(fb, keyNumber, page); cached >= 0) {
    Buffer& b = buffers_[static_cast<size_t>(cached)];
    assert(b.fb == &fb && b.keyNumber == keyNumber && b.page == page);
    if (b.image->free != (use == PageUse::kFree)) {
      fb.NoteDamage(true, "key " + DecimalText(keyNumber) + ": page " + DecimalText(page) +
                              " is both in the tree and on the FreeChain");
      return {PageRef(), kErrConsistency};
    }
    Touch(cached);
    Pin(b);
    return {PageRef(this, cached), 0};
  }
  TakenBuffer taken = TakeBuffer();
  if (taken.error != 0) return {PageRef(), taken.error};
  const int i = taken.buffer;
  Buffer& b = buffers_[static_cast<size_t>(i)];
  // A free page needs only the 4 bytes of its link; a tree page is read as a whole slot.
  size_t want = use == PageUse::kFree ? 4 : static_cast<size_t>(kd.pageBytes);
  size_t got = 0;
  uint64_t offset = static_cast<uint64_t>(fb.PageOffset(keyNumber, page));
  platform::DosCode code = fb.indexFile->ReadAt(offset, scratch_.data(), want, &got);
  ++reads_;
  if (int16_t e = TransferError(code, got, want, false)) {
    if (e == kErrRead) {
      fb.NoteDamage(true, "key " + DecimalText(keyNumber) + ": page " + DecimalText(page) +
                              " at offset " + std::to_string(offset) +
                              " lies past the end of the index file");
    }
    fb.failed = true;
    return {PageRef(), e};
  }
  IndexPage& image = *b.image;
  if (use == PageUse::kFree) {
    image.free = true;
    image.count = 0;
    image.freeLink = GetI32(scratch_.data());
  } else {
    const char* why = "";
    if (!image.DecodeFrom(scratch_.data(), want, kd.PageSize, kd.maxKeyLen, &why)) {
      fb.NoteDamage(true,
                    "key " + DecimalText(keyNumber) + ": page " + DecimalText(page) + ": " + why);
      return {PageRef(), kErrConsistency};
    }
  }
  // The buffer gets its identity only after the read and decode succeeded. On the error returns
  // above it stays empty and unindexed, so a half-filled image is never found.
  b.fb = &fb;
  b.keyNumber = keyNumber;
  b.page = page;
  b.changed = false;
  assert(b.pins == 0);
  Pin(b);
  Touch(i);
  Enter(fb, keyNumber, page, i);
  return {PageRef(this, i), 0};
}

PageResult PageCache::Fresh(Fileblock& fb, int keyNumber, int32_t page) {
  // The bound is rows, not highestPage, but highestPage must cover the page before WriteBack runs,
  // which asserts it.
  assert(page >= 1 && page <= fb.rows);
  if (int cached = Lookup(fb, keyNumber, page); cached >= 0) {
    // A page taken from the FreeChain may still be cached as free.
    if (buffers_[static_cast<size_t>(cached)].pins > 0) {
      fb.NoteDamage(true, "page " + DecimalText(page) + " given out while in use");
      return {PageRef(), kErrConsistency};
    }
    // The old free image is dropped unwritten because the page is replaced. Its buffer is now
    // empty at the tail, so TakeBuffer picks that same one.
    Forget(cached);
  }
  TakenBuffer taken = TakeBuffer();
  if (taken.error != 0) return {PageRef(), taken.error};
  const int i = taken.buffer;
  Buffer& b = buffers_[static_cast<size_t>(i)];
  IndexPage& image = *b.image;
  image.free = false;
  image.freeLink = kEndOfChain;
  image.count = 0;
  image.leftChild = 0;
  b.fb = &fb;
  b.keyNumber = keyNumber;
  b.page = page;
  // WriteBack asserts at least one entry in a tree page, so the caller must add one before letting
  // go of its pin.
  b.changed = true;
  assert(b.pins == 0 && !fb.readOnly && fb.updateMarkWritten);
  Pin(b);
  Touch(i);
  Enter(fb, keyNumber, page, i);
  return {PageRef(this, i), 0};
}

int16_t PageCache::Flush(Fileblock& fb) {
  // Goes by buffer number, not along the list, because Forget relinks buffers during the loop. No
  // page of this Fileblock may still be pinned.
  for (int i = 0; i < Buffers(); ++i) {
    Buffer& b = buffers_[static_cast<size_t>(i)];
    if (b.fb != &fb) continue;
    if (int16_t e = WriteBack(b)) return e;
    Forget(i);
  }
  return 0;
}

// Buffers hold plain pointers to their Fileblock, and a failed Flush leaves some behind; they must
// be cleared before the Fileblock is destroyed.
void PageCache::Drop(Fileblock& fb) {
  for (int i = 0; i < Buffers(); ++i) {
    if (buffers_[static_cast<size_t>(i)].fb == &fb) Forget(i);
  }
}

}  // namespace zev::isam
