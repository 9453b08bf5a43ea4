// The on-disk layout of the store's two files, encoded and decoded explicitly
// little-endian. Nothing here touches a file; decoders check every field that
// a later step would use as a count, length or index, and say what was wrong.
//
// Data file: slots of the record length L; slot n at n * L. Slot 0 holds:
//   DataHeader (21 bytes)
//   offset size type field
//        0    4  i32 head of the record FreeChain (most recently deleted), -1 none
//        4    4  i32 number of slots on the record FreeChain
//        8    4  i32 highest record number in use (live or deleted)
//       12    4  i32 record length L
//       16    4  i32 number of key numbers 0..10 (readers use the byte at 16 only)
//       20    1  u8  UpdateMark: 1 while the files have unsaved changes
//   A deleted slot starts with an i32 link to the slot deleted before it (-1
//   ends the chain, never 0); the rest keeps the old record's bytes.
//
// Index file: IndexRows of R = sum of the key numbers' page sizes S(k); key k's
// slot in a row starts at offset(k) = S(1) + ... + S(k - 1). Row 0 holds the
// KeyHeaders, row p >= 1 holds page p of every key number, at p * R + offset(k).
//   KeyHeader (28 bytes)
//        0    4  i32 head of the page FreeChain, -1 none
//        4    4  i32 number of pages on the page FreeChain
//        8    4  i32 highest page number in use (live or free)
//       12    4  i32 page size in bytes S = 6 + PageSize * (MaxKeyLen + 9)
//       16    4  i32 root page number, 0 for an empty tree
//       20    1  u8  AllowDuplicates
//       21    1  u8  not used (written as 0, any value read)
//       22    4  i32 number of entries in the tree
//       26    2  u16 PageSize, entries per page (0 is read as 62)
//   IndexPage (6 + c * E bytes used, E = MaxKeyLen + 9)
//        0    2  u16 count c of entries, 1..PageSize
//        2    4  i32 leftmost child page, 0 in a leaf
//        6  c*E      IndexEntry 1..c in ascending key order
//   IndexEntry (E bytes)
//        0    4  i32 record number
//        4    4  i32 right child page, 0 in a leaf
//        8    1  u8  key length n, 0..MaxKeyLen
//        9  MaxKeyLen key characters (only the first n count)
//   A free page starts with an i32 link to the next free page (-1 ends it).
#ifndef ZEV_ISAM_FORMAT_H_
#define ZEV_ISAM_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace zev::isam {

inline constexpr int kPageSize = 62;     // entries per page at creation
inline constexpr int kMaxPageSize = 62;  // largest PageSize accepted on open
inline constexpr int kMaxHeight = 8;     // levels of a KeyCursor; least cache size
inline constexpr int kMaxKeys = 10;
inline constexpr int kMaxKeyLen = 255;
inline constexpr int kDataHeaderSize = 21;
inline constexpr size_t kUpdateMarkOffset = 20;  // in the DataHeader
inline constexpr int kKeyHeaderSize = 28;
inline constexpr int kPageHeaderSize = 6;
inline constexpr int kEntryHeaderSize = 9;
inline constexpr int32_t kEndOfChain = -1;

inline int32_t PageBytes(int pageSize, int maxKeyLen) {
  return kPageHeaderSize + pageSize * (maxKeyLen + kEntryHeaderSize);
}

// Little-endian fields of a byte image.
int32_t GetI32(const uint8_t* p);
uint16_t GetU16(const uint8_t* p);
void PutI32(uint8_t* p, int32_t v);
void PutU16(uint8_t* p, uint16_t v);

// Each format type encodes itself into its byte image (EncodeTo) and decodes
// itself from one (DecodeFrom); the store's in-memory state holds these types
// and so never copies a header field by field.
struct DataHeader {
  int32_t freeHead = kEndOfChain;
  int32_t freeCount = 0;
  int32_t highestRecord = 0;
  int32_t recordLength = 0;
  int32_t keyCount = 0;  // the byte at offset 16
  uint8_t UpdateMark = 0;

  void EncodeTo(uint8_t out[kDataHeaderSize]) const;
  void DecodeFrom(const uint8_t in[kDataHeaderSize]);
};

struct KeyHeader {
  int32_t freeHead = kEndOfChain;
  int32_t freeCount = 0;
  int32_t highestPage = 0;
  int32_t pageBytes = 0;  // S, the slot of one page in a row
  int32_t root = 0;
  bool AllowDuplicates = false;  // any byte but 0 is read as set, written as 1
  int32_t entries = 0;
  int PageSize = kPageSize;  // entries per page; a stored 0 is read as 62

  // REQUIRES: 0 <= pageSize <= 65535.
  void EncodeTo(uint8_t out[kKeyHeaderSize]) const;
  void DecodeFrom(const uint8_t in[kKeyHeaderSize]);
};

// The key length a KeyHeader's page size and PageSize give, computed as the
// store always has (on k x 10,000), or the error number: 10122 for a PageSize
// above 62, 10120 when the division is not exact, 10121 outside 1..255.
// `PageSize` is the decoded value (a stored 0 already read as 62).
struct DerivedKeyLength {
  int maxKeyLen = 0;
  int16_t error = 0;
};
DerivedKeyLength DeriveMaxKeyLen(int32_t pageBytes, int pageSize);

// One entry as the cache holds it: the fixed 264-byte slot.
struct IndexEntry {
  int32_t recordRef = 0;
  int32_t child = 0;
  uint8_t keyLength = 0;
  std::array<char, kMaxKeyLen> key;
  std::string_view Key() const { return {key.data(), keyLength}; }
  void SetKey(std::string_view k);  // REQUIRES: k.size() <= 255
};

// One decoded page. Entries stay where they were put in `entries` (0 to
// count - 1 in use); `order` gives their key order, so that an insertion
// moves a few bytes of order instead of the 264-byte entries behind it. A
// new page's order is the identity, so a page can also be filled by writing
// entries[0 .. count - 1] in key order directly. One spare slot lets an
// insertion overflow the page for the moment before the tree passes entries
// on or splits it.
struct IndexPage {
  int count = 0;
  int32_t leftChild = 0;
  std::array<IndexEntry, kMaxPageSize + 1> entries;
  std::array<uint8_t, kMaxPageSize + 1> order = IdentityOrder();
  // A page on the FreeChain holds only its link.
  bool free = false;
  int32_t freeLink = kEndOfChain;

  bool IsLeaf() const { return leftChild == 0; }
  // Child at position `pos` (0: leftmost, else entry pos's right child).
  int32_t Child(int pos) const { return pos == 0 ? leftChild : At(pos).child; }
  void SetChild(int pos, int32_t page);
  // Entry `i` counted from 1 in key order.
  IndexEntry& At(int i) { return entries[order[static_cast<size_t>(i - 1)]]; }
  const IndexEntry& At(int i) const { return entries[order[static_cast<size_t>(i - 1)]]; }
  // REQUIRES: count <= 62 and 1 <= i <= count + 1 (InsertAt, Append);
  // 1 <= i <= count (RemoveAt).
  void InsertAt(int i, const IndexEntry& e);  // becomes entry i
  void Append(const IndexEntry& e) { InsertAt(count + 1, e); }
  void RemoveAt(int i);
  void RemoveFirst(int k);
  void RemoveLast(int k);

  // Encodes the used part (6 + count * E bytes; 4 bytes for a free page)
  // into `out`, which holds at least that much. Returns the number of bytes.
  size_t EncodeTo(int maxKeyLen, uint8_t* out) const;
  // Decodes a page slot of `n` bytes. Fails (returns false, `*why` set) when
  // the count is outside 1..PageSize, a key is longer than maxKeyLen, the
  // slot is too short, or the child fields mix leaf and inner form.
  [[nodiscard]] bool DecodeFrom(const uint8_t* in, size_t n, int pageSize, int maxKeyLen,
                                const char** why);

  static constexpr std::array<uint8_t, kMaxPageSize + 1> IdentityOrder() {
    std::array<uint8_t, kMaxPageSize + 1> o{};
    for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<uint8_t>(i);
    return o;
  }
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_FORMAT_H_
