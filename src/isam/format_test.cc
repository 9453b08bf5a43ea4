// The byte layouts: little-endian fields, header round trips, the key length
// derived on open, and page images with their checks.
#include "isam/format.h"

#include <gtest/gtest.h>

#include <vector>

#include "isam/errors.h"

namespace zev::isam {
namespace {

// A byte image written out by hand: little-endian fields at their offsets,
// zeros elsewhere, so that the expected bytes do not come from the encoder.
struct Field {
  // Counted in bytes from the start of the image, as in the offset tables of format.h.
  size_t offset;
  int width;  // 1, 2 or 4
  // Wide and signed, so one type carries both -1 and unsigned values; shifting -1 right keeps
  // giving 0xFF for each byte.
  int64_t value;
};
// Offsets are not checked against n, so a field must end within the image. Where two fields
// overlap, the later one in the list wins.
std::vector<uint8_t> Image(size_t n, std::initializer_list<Field> fields) {
  std::vector<uint8_t> out(n, 0);
  for (const Field& f : fields) {
    for (int b = 0; b < f.width; ++b) {
      // The cast keeps the low byte of the shifted value: 359 is 0x167, so a 4-byte field becomes
      // 67 01 00 00.
      out[f.offset + static_cast<size_t>(b)] = static_cast<uint8_t>(f.value >> (8 * b));
    }
  }
  return out;
}

// Stored and rewritten images are kept apart because decoding may normalize: a key count stored as
// 0x7F0001 decodes to 1 and goes back as 01 00 00 00.
TEST(FormatTest, DataHeaderEncodesAndDecodesByTheTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;     // as found in a file
    DataHeader decoded;              // what DecodeFrom gives
    std::vector<uint8_t> rewritten;  // what EncodeTo writes back
  } cases[] = {
      {"Empty",
       Image(21, {{0, 4, -1}, {12, 4, 359}}),
       {kEndOfChain, 0, 0, 359, 0, 0},
       Image(21, {{0, 4, -1}, {12, 4, 359}})},
      {"MarkedWithAChain",
       Image(21, {{0, 4, 7}, {4, 4, 3}, {8, 4, 40000}, {12, 4, 359}, {16, 1, 2}, {20, 1, 1}}),
       {7, 3, 40000, 359, 2, 1},
       Image(21, {{0, 4, 7}, {4, 4, 3}, {8, 4, 40000}, {12, 4, 359}, {16, 1, 2}, {20, 1, 1}})},
      // Readers use only the byte at 16 of the key count; the rest is
      // written back as the number's high bytes, zero.
      {"KeyCountHighBytesIgnored",
       Image(21, {{0, 4, -1}, {12, 4, 21}, {16, 4, 0x7F0001}}),
       {kEndOfChain, 0, 0, 21, 1, 0},
       Image(21, {{0, 4, -1}, {12, 4, 21}, {16, 1, 1}})},
  };
  for (const Case& c : cases) {
    DataHeader h;
    h.DecodeFrom(c.stored.data());
    EXPECT_EQ(h.freeHead, c.decoded.freeHead) << c.name;
    EXPECT_EQ(h.freeCount, c.decoded.freeCount) << c.name;
    EXPECT_EQ(h.highestRecord, c.decoded.highestRecord) << c.name;
    EXPECT_EQ(h.recordLength, c.decoded.recordLength) << c.name;
    EXPECT_EQ(h.keyCount, c.decoded.keyCount) << c.name;
    EXPECT_EQ(h.UpdateMark, c.decoded.UpdateMark) << c.name;
    // The 0xEE fill exposes a byte that EncodeTo skips: it would stay 0xEE, while the expected
    // image has a real value or zero there.
    std::vector<uint8_t> out(kDataHeaderSize, 0xEE);
    h.EncodeTo(out.data());
    EXPECT_EQ(out, c.rewritten) << c.name;
    // The first rewrite may differ from the stored bytes, but its result has to be stable:
    // decoding and encoding it again must give the same image.
    DataHeader again;
    again.DecodeFrom(out.data());
    std::vector<uint8_t> twice(kDataHeaderSize, 0xEE);
    again.EncodeTo(twice.data());
    EXPECT_EQ(twice, out) << c.name << ": a second round trip changed the image";
  }
}

// The page sizes follow 6 + PageSize * (MaxKeyLen + 9): 4780 is 62 entries of 77 bytes (key length
// 68), 16374 is 62 of 264 (key length 255). The 42 of SmallPages is 4 entries of 9 bytes, key
// length 0; decoding a header accepts it, since the key length is judged separately by
// DeriveMaxKeyLen.
TEST(FormatTest, KeyHeaderEncodesAndDecodesByTheTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    KeyHeader decoded;
    std::vector<uint8_t> rewritten;
  } cases[] = {
      {"NewTree",
       Image(28, {{0, 4, -1}, {12, 4, 4780}, {26, 2, 62}}),
       {kEndOfChain, 0, 0, 4780, 0, false, 0, 62},
       Image(28, {{0, 4, -1}, {12, 4, 4780}, {26, 2, 62}})},
      {"GrownTreeWithDuplicates",
       Image(28, {{0, 4, 9},
                  {4, 4, 2},
                  {8, 4, 12},
                  {12, 4, 16374},
                  {16, 4, 5},
                  {20, 1, 1},
                  {22, 4, 500},
                  {26, 2, 62}}),
       {9, 2, 12, 16374, 5, true, 500, 62},
       Image(28, {{0, 4, 9},
                  {4, 4, 2},
                  {8, 4, 12},
                  {12, 4, 16374},
                  {16, 4, 5},
                  {20, 1, 1},
                  {22, 4, 500},
                  {26, 2, 62}})},
      // A stored PageSize of 0 is read as 62 and so written back; any byte
      // but 0 at 20 is read as set and written back as 1; the unused byte
      // at 21 is written as 0 whatever was read.
      {"ReadAsTheStoreReadsIt",
       Image(28, {{0, 4, -1}, {12, 4, 4780}, {20, 1, 2}, {21, 1, 0xAB}, {26, 2, 0}}),
       {kEndOfChain, 0, 0, 4780, 0, true, 0, 62},
       Image(28, {{0, 4, -1}, {12, 4, 4780}, {20, 1, 1}, {26, 2, 62}})},
      {"SmallPages",
       Image(28, {{0, 4, -1}, {12, 4, 42}, {26, 2, 4}}),
       {kEndOfChain, 0, 0, 42, 0, false, 0, 4},
       Image(28, {{0, 4, -1}, {12, 4, 42}, {26, 2, 4}})},
  };
  for (const Case& c : cases) {
    KeyHeader h;
    h.DecodeFrom(c.stored.data());
    EXPECT_EQ(h.freeHead, c.decoded.freeHead) << c.name;
    EXPECT_EQ(h.freeCount, c.decoded.freeCount) << c.name;
    EXPECT_EQ(h.highestPage, c.decoded.highestPage) << c.name;
    EXPECT_EQ(h.pageBytes, c.decoded.pageBytes) << c.name;
    EXPECT_EQ(h.root, c.decoded.root) << c.name;
    EXPECT_EQ(h.AllowDuplicates, c.decoded.AllowDuplicates) << c.name;
    EXPECT_EQ(h.entries, c.decoded.entries) << c.name;
    EXPECT_EQ(h.PageSize, c.decoded.PageSize) << c.name;
    std::vector<uint8_t> out(kKeyHeaderSize, 0xEE);
    h.EncodeTo(out.data());
    EXPECT_EQ(out, c.rewritten) << c.name;
    KeyHeader again;
    again.DecodeFrom(out.data());
    std::vector<uint8_t> twice(kKeyHeaderSize, 0xEE);
    again.EncodeTo(twice.data());
    EXPECT_EQ(twice, out) << c.name << ": a second round trip changed the image";
  }
}

TEST(FormatTest, IndexPageEncodesAndDecodesByTheTable) {
  // E = 3 + 9 = 12 bytes an entry.
  constexpr int kLen = 3;
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    int count;
    int32_t leftChild;
    // Record number first, right child second, one pair per entry in key order.
    std::vector<std::pair<int32_t, int32_t>> refAndChild;
    std::vector<Text> keys;
  } cases[] = {
      {"Leaf",
       Image(6 + 2 * 12, {{0, 2, 2},
                          {6, 4, 7},
                          {14, 1, 2},
                          {15, 1, 'A'},
                          {16, 1, 'B'},
                          {18, 4, 9},
                          {26, 1, 3},
                          {27, 1, 'C'},
                          {28, 1, 'D'},
                          {29, 1, 'E'}}),
       2,
       0,
       {{7, 0}, {9, 0}},
       {"AB", "CDE"}},
      {"InnerWithAnEmptyKey",
       Image(6 + 2 * 12, {{0, 2, 2},
                          {2, 4, 4},
                          {6, 4, 1},
                          {10, 4, 5},
                          {14, 1, 0},
                          {18, 4, 2},
                          {22, 4, 6},
                          {26, 1, 1},
                          {27, 1, 'Z'}}),
       2,
       4,
       {{1, 5}, {2, 6}},
       {"", "Z"}},
      {"OneEntry",
       Image(6 + 12, {{0, 2, 1}, {6, 4, 40000}, {14, 1, 1}, {15, 1, 0xFF}}),
       1,
       0,
       {{40000, 0}},
       {Text(1, '\xFF')}},
  };
  for (const Case& c : cases) {
    IndexPage p;
    const char* why = "";
    // The page size of 4 is the limit for the count, and each image is just the used part of a
    // slot: 30 bytes for two entries, 18 for one. A failed ASSERT leaves the whole test, so later
    // cases do not run.
    ASSERT_TRUE(p.DecodeFrom(c.stored.data(), c.stored.size(), 4, kLen, &why))
        << c.name << ": " << why;
    // Must hold before the loop below, which uses p.count to index the expected vectors.
    ASSERT_EQ(p.count, c.count) << c.name;
    EXPECT_EQ(p.leftChild, c.leftChild) << c.name;
    for (int i = 1; i <= p.count; ++i) {
      // At counts entries from 1, the vectors from 0.
      EXPECT_EQ(p.At(i).recordRef, c.refAndChild[static_cast<size_t>(i - 1)].first) << c.name;
      EXPECT_EQ(p.At(i).child, c.refAndChild[static_cast<size_t>(i - 1)].second) << c.name;
      EXPECT_EQ(p.At(i).Key(), c.keys[static_cast<size_t>(i - 1)]) << c.name;
    }
    std::vector<uint8_t> out(c.stored.size(), 0xEE);
    EXPECT_EQ(p.EncodeTo(kLen, out.data()), c.stored.size()) << c.name;
    // Compares the unused key bytes too. In Leaf, "AB" fills two of three key bytes, so EncodeTo
    // must write a zero at offset 17 or the 0xEE would remain.
    EXPECT_EQ(out, c.stored) << c.name;
  }
  // A free page is only its link.
  IndexPage f;
  // The flag, not the count, selects the 4-byte link form; entries are not encoded.
  f.free = true;
  f.freeLink = 17;
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_EQ(f.EncodeTo(kLen, out.data()), 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>{17, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(FormatTest, FieldsAreLittleEndian) {
  uint8_t b[4];
  PutI32(b, 0x0000013F);
  EXPECT_EQ(b[0], 0x3F);
  EXPECT_EQ(b[1], 0x01);
  PutI32(b, -1);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(GetI32(b), -1);
  // b still holds FF FF from the -1 above, so the zero expected in b[1] proves that the high byte
  // is written as well.
  PutU16(b, 62);
  EXPECT_EQ(b[0], 0x3E);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(GetU16(b), 62);
}

TEST(FormatTest, HeadersRoundTripAndReadTheKeyCountByte) {
  DataHeader d{5, 2, 9, 359, 2, 1};
  uint8_t img[kDataHeaderSize];
  d.EncodeTo(img);
  // Read as a full i32, the field would now be 0x7F02, or 32514, instead of 2.
  img[17] = 0x7F;  // only the byte at offset 16 counts
  DataHeader e;
  e.DecodeFrom(img);
  EXPECT_EQ(e.freeHead, 5);
  EXPECT_EQ(e.highestRecord, 9);
  EXPECT_EQ(e.keyCount, 2);
  EXPECT_EQ(e.UpdateMark, 1);

  // PageSize is left at its default of 62, which the last check expects back after the round trip.
  KeyHeader k;
  k.pageBytes = 4780;
  k.root = 3;
  k.entries = 100;
  uint8_t kimg[kKeyHeaderSize];
  k.EncodeTo(kimg);
  EXPECT_EQ(kimg[21], 0);
  kimg[21] = 0xAB;  // any value from earlier runs is read past
  KeyHeader l;
  l.DecodeFrom(kimg);
  EXPECT_EQ(l.pageBytes, 4780);
  EXPECT_EQ(l.root, 3);
  EXPECT_EQ(l.entries, 100);
  EXPECT_EQ(l.PageSize, 62);
}

TEST(FormatTest, DeriveMaxKeyLenAsTheOpenDoes) {
  struct Case {
    int32_t pageBytes;
    int pageSize;
    // Compared only when error is 0.
    int maxKeyLen;
    int16_t error;
  };
  // Worked example: (4780 - 6) / 62 = 77, less 9 gives 68, while 4781 leaves a remainder. A
  // PageSize of 63 is reported as such although 16368 / 63 is not exact either, so that check
  // comes first. Entries of 9 and 265 bytes mean key lengths 0 and 256, just outside 1..255 on
  // either side, and share one error.
  const Case cases[] = {
      {16374, 62, 255, 0},
      {4780, 62, 68, 0},
      {4781, 62, 0, kErrPageSizeIncompatible},
      {16374, 63, 0, kErrMaxPageSizeTooSmall},
      {6 + 62 * 9, 62, 0, kErrMaxKeyLenTooSmall},
      {6 + 62 * 265, 62, 0, kErrMaxKeyLenTooSmall},
      {6 + 4 * 19, 4, 10, 0},
      {-100, 62, 0, kErrPageSizeIncompatible},
      {0x7FFFFFFF, 62, 0, kErrPageSizeIncompatible},
      {6 + 1 * 10, 1, 0, kErrPageSizeIncompatible},  // one entry per page holds no B-tree
  };
  for (const Case& c : cases) {
    DerivedKeyLength d = DeriveMaxKeyLen(c.pageBytes, c.pageSize);
    EXPECT_EQ(d.error, c.error) << c.pageBytes << "/" << c.pageSize;
    if (c.error == 0) {
      EXPECT_EQ(d.maxKeyLen, c.maxKeyLen) << c.pageBytes;
    }
  }
}

TEST(FormatTest, PageImageHoldsOnlyTheUsedPart) {
  IndexPage p;
  p.leftChild = 0;
  IndexEntry e;
  e.recordRef = 7;
  e.child = 0;
  e.SetKey("AB");
  // The page keeps its own copy, so e can be changed and inserted again; record number 7 is still
  // found in the first entry below.
  p.InsertAt(1, e);
  e.recordRef = 9;
  e.SetKey("C");
  p.InsertAt(2, e);
  std::vector<uint8_t> img(PageBytes(62, 68), 0xEE);
  size_t n = p.EncodeTo(68, img.data());
  // Two entries of 68 + 9 bytes after the 6-byte page header: 160 of the slot's 4780 bytes.
  EXPECT_EQ(n, 6u + 2 * 77);
  EXPECT_EQ(img[n], 0xEE);  // the rest of the slot is not written
  EXPECT_EQ(GetU16(img.data()), 2);
  EXPECT_EQ(GetI32(img.data() + 6), 7);
  // Within an entry the key length is at offset 8 and the characters start at 9.
  EXPECT_EQ(img[6 + 8], 2);
  EXPECT_EQ(img[6 + 9], 'A');

  IndexPage q;
  const char* why = "";
  // Gets the whole slot, with 0xEE behind the used part; the count of 2 keeps the decoder from
  // reading that as entries.
  ASSERT_TRUE(q.DecodeFrom(img.data(), img.size(), 62, 68, &why)) << why;
  EXPECT_EQ(q.count, 2);
  EXPECT_EQ(q.At(2).Key(), "C");
  EXPECT_EQ(q.At(2).recordRef, 9);
}

TEST(FormatTest, DecodeRefusesDamagedPages) {
  std::vector<uint8_t> img(PageBytes(62, 10), 0);
  const char* why = "";
  IndexPage q;
  // A stored page has at least one entry; an empty tree is expressed by root 0 in the KeyHeader
  // instead.
  PutU16(img.data(), 0);
  EXPECT_FALSE(q.DecodeFrom(img.data(), img.size(), 62, 10, &why));
  PutU16(img.data(), 63);
  EXPECT_FALSE(q.DecodeFrom(img.data(), img.size(), 62, 10, &why));
  PutU16(img.data(), 1);
  img[6 + 8] = 11;  // key longer than MaxKeyLen
  EXPECT_FALSE(q.DecodeFrom(img.data(), img.size(), 62, 10, &why));
  img[6 + 8] = 3;
  // The same image passes once the length fits, so the refusal above was due to the length 11. The
  // key is three zero bytes, which are valid key characters.
  EXPECT_TRUE(q.DecodeFrom(img.data(), img.size(), 62, 10, &why));
  PutI32(img.data() + 2, 5);  // inner page whose entry has child 0
  EXPECT_FALSE(q.DecodeFrom(img.data(), img.size(), 62, 10, &why));
  PutU16(img.data(), 2);
  // Two entries of 19 bytes need 6 + 38 = 44 bytes, but the slot is given as 25, room for one.
  EXPECT_FALSE(q.DecodeFrom(img.data(), 6 + 19, 62, 10, &why));  // slot too short
}

}  // namespace
}  // namespace zev::isam
