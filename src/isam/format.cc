// Encoding and decoding of the store's headers and pages, byte by byte, so
// the files are the same on every host whatever its byte order.
#include "isam/format.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "isam/errors.h"

namespace zev::isam {

// The bytes are joined as unsigned values because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int. The bytes 2C 01 00 00 give 300, and four FF bytes give -1.
int32_t GetI32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void DataHeader::EncodeTo(uint8_t out[kDataHeaderSize]) const {
  PutI32(out + 0, freeHead);
  PutI32(out + 4, freeCount);
  PutI32(out + 8, highestRecord);
  PutI32(out + 12, recordLength);
  PutI32(out + 16, keyCount);
  out[kUpdateMarkOffset] = UpdateMark;
}

void DataHeader::DecodeFrom(const uint8_t in[kDataHeaderSize]) {
  freeHead = GetI32(in + 0);
  freeCount = GetI32(in + 4);
  highestRecord = GetI32(in + 8);
  recordLength = GetI32(in + 12);
  // Only the byte at 16 is read back, so the count is 0 to 255 and never negative; OpenFileblock
  // therefore tests only its upper bound before sizing the key list.
  keyCount = in[16];
  UpdateMark = in[kUpdateMarkOffset];
}

void KeyHeader::EncodeTo(uint8_t out[kKeyHeaderSize]) const {
  assert(PageSize >= 0 && PageSize <= 0xFFFF);
  PutI32(out + 0, freeHead);
  PutI32(out + 4, freeCount);
  PutI32(out + 8, highestPage);
  PutI32(out + 12, pageBytes);
  PutI32(out + 16, root);
  out[20] = AllowDuplicates ? 1 : 0;
  out[21] = 0;
  PutI32(out + 22, entries);
  // PageSize has just two bytes here, hence the range assertion above; the cast would drop higher
  // bits.
  PutU16(out + 26, static_cast<uint16_t>(PageSize));
}

void KeyHeader::DecodeFrom(const uint8_t in[kKeyHeaderSize]) {
  freeHead = GetI32(in + 0);
  freeCount = GetI32(in + 4);
  highestPage = GetI32(in + 8);
  pageBytes = GetI32(in + 12);
  root = GetI32(in + 16);
  AllowDuplicates = in[20] != 0;
  entries = GetI32(in + 22);
  PageSize = GetU16(in + 26);
  // A stored 0 stands for the default page size, so DeriveMaxKeyLen gets the real number of
  // entries per page.
  if (PageSize == 0) PageSize = kPageSize;
}

// Solves pageBytes = 6 + pageSize * (k + 9) for the key length k, where 6 is the page header and 9
// the entry header. With 934 bytes and 32 entries, 9280000 / 32 - 90000 is 200000, so k is 20;
// with 935 bytes the result is 200312, not a multiple of 10000, and is refused.
DerivedKeyLength DeriveMaxKeyLen(int32_t pageBytes, int pageSize) {
  DerivedKeyLength d;
  if (pageSize > kMaxPageSize) {
    d.error = kErrMaxPageSizeTooSmall;
    return d;
  }
  // The tree needs room for two entries per page to split; a PageSize of 1
  // cannot hold a B-tree at all.
  if (pageSize < 2) {
    d.error = kErrPageSizeIncompatible;
    return d;
  }
  // The test is made on k x 10,000 with truncating division, as the store
  // has always made it; 64 bits keep any stored value from overflowing.
  int64_t k10000 = (static_cast<int64_t>(pageBytes) * 10000 - 60000) / pageSize - 90000;
  if (k10000 % 10000 != 0) {
    d.error = kErrPageSizeIncompatible;
    return d;
  }
  int64_t k = k10000 / 10000;
  // A size can divide evenly and still leave no room for a key: pageBytes of 6 gives k = -9.
  if (k < 1 || k > kMaxKeyLen) {
    d.error = kErrMaxKeyLenTooSmall;
    return d;
  }
  d.maxKeyLen = static_cast<int>(k);
  return d;
}

void IndexEntry::SetKey(std::string_view k) {
  assert(k.size() <= kMaxKeyLen);
  keyLength = static_cast<uint8_t>(std::min<size_t>(k.size(), kMaxKeyLen));
  std::memcpy(key.data(), k.data(), keyLength);
}

// A page with n entries has n + 1 children: position 0 is leftChild, and positions 1 to n are the
// child fields of the entries.
void IndexPage::SetChild(int pos, int32_t page) {
  if (pos == 0) {
    leftChild = page;
  } else {
    At(pos).child = page;
  }
}

// Entries stay in their slots and only the one-byte slot numbers in order move. Inserting at 2
// into order 0,1,2 puts the entry in slot 3 and makes the order 0,3,1,2. The count may reach
// kMaxPageSize + 1 here, but EncodeTo accepts no such page, so it must shrink before it is
// written.
void IndexPage::InsertAt(int i, const IndexEntry& e) {
  assert(count <= kMaxPageSize && i >= 1 && i <= count + 1);
  entries[static_cast<size_t>(count)] = e;
  std::copy_backward(order.begin() + (i - 1), order.begin() + count, order.begin() + count + 1);
  order[static_cast<size_t>(i - 1)] = static_cast<uint8_t>(count);
  ++count;
}

// Removing position 1 from order 0,3,1,2 leaves 3,1,2 and frees slot 0; slot 3 is copied there and
// its number rewritten, giving 0,1,2. A reference to another entry may be stale afterwards, as
// that entry can change slots.
void IndexPage::RemoveAt(int i) {
  assert(i >= 1 && i <= count);
  uint8_t hole = order[static_cast<size_t>(i - 1)];
  std::copy(order.begin() + i, order.begin() + count, order.begin() + (i - 1));
  --count;
  if (hole == count) return;
  // The last slot in use moves into the hole, so slots stay compact.
  entries[hole] = entries[static_cast<size_t>(count)];
  for (int j = 0; j < count; ++j) {
    if (order[static_cast<size_t>(j)] == count) {
      order[static_cast<size_t>(j)] = hole;
      break;
    }
  }
}

void IndexPage::RemoveFirst(int k) {
  // Later entries move up after each removal, so the next one to go is again at position 1.
  for (int j = 0; j < k; ++j) RemoveAt(1);
}

void IndexPage::RemoveLast(int k) {
  for (int j = 0; j < k; ++j) RemoveAt(count);
}

// Returns the number of bytes written, and leaves the rest of the buffer untouched. Entries go out
// in key order, so order itself is not stored. Three entries with maxKeyLen 20 take 6 + 3 * 29 =
// 93 bytes.
size_t IndexPage::EncodeTo(int maxKeyLen, uint8_t* out) const {
  assert(maxKeyLen >= 0 && maxKeyLen <= kMaxKeyLen);
  if (free) {
    PutI32(out, freeLink);
    return 4;
  }
  assert(count >= 0 && count <= kMaxPageSize);
  PutU16(out, static_cast<uint16_t>(count));
  PutI32(out + 2, leftChild);
  size_t e = static_cast<size_t>(maxKeyLen) + kEntryHeaderSize;
  uint8_t* p = out + kPageHeaderSize;
  for (int i = 1; i <= count; ++i, p += e) {
    const IndexEntry& entry = At(i);
    assert(entry.keyLength <= maxKeyLen);
    PutI32(p, entry.recordRef);
    PutI32(p + 4, entry.child);
    p[8] = entry.keyLength;
    std::memcpy(p + 9, entry.key.data(), entry.keyLength);
    // The unused tail of the key field is written as zeros so that images
    // of equal pages are equal.
    std::memset(p + 9 + entry.keyLength, 0, static_cast<size_t>(maxKeyLen) - entry.keyLength);
  }
  return kPageHeaderSize + static_cast<size_t>(count) * e;
}

// Reads the image as a page in use; the caller must know that it is not a free one, whose first
// bytes are a link. On false, why names the damage and the page may be partly filled, so its
// contents must not be used.
bool IndexPage::DecodeFrom(const uint8_t* in, size_t n, int pageSize, int maxKeyLen,
                           const char** why) {
  free = false;
  freeLink = kEndOfChain;
  if (n < kPageHeaderSize) {
    *why = "page slot shorter than its header";
    return false;
  }
  int stored = GetU16(in);
  if (stored < 1 || stored > pageSize) {
    *why = "entry count outside 1..PageSize";
    return false;
  }
  size_t e = static_cast<size_t>(maxKeyLen) + kEntryHeaderSize;
  if (n < kPageHeaderSize + stored * e) {
    *why = "page slot shorter than its entries";
    return false;
  }
  count = stored;
  leftChild = GetI32(in + 2);
  // The left child decides the kind of page: in a leaf every child is 0, in an inner page none is.
  bool leaf = leftChild == 0;
  const uint8_t* p = in + kPageHeaderSize;
  for (int i = 0; i < count; ++i, p += e) {
    order[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    IndexEntry& entry = entries[static_cast<size_t>(i)];
    entry.recordRef = GetI32(p);
    entry.child = GetI32(p + 4);
    if ((entry.child == 0) != leaf) {
      *why = "child fields mix leaf and inner page";
      return false;
    }
    // The length is checked before the copy, which would otherwise run past this entry's key
    // field.
    if (p[8] > maxKeyLen) {
      *why = "key length above MaxKeyLen";
      return false;
    }
    entry.keyLength = p[8];
    std::memcpy(entry.key.data(), p + 9, entry.keyLength);
  }
  return true;
}

}  // namespace zev::isam
