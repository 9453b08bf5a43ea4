// The byte layouts: little-endian fields, header round trips, the key length
// derived on open, and page images with their checks.
#include "isam/format.h"

#include <gtest/gtest.h>

#include <vector>

#include "isam/errors.h"

namespace zev::isam {
namespace {

// PutI32 stores 319 as the bytes 3F 01 00 00. The high byte is looked at only for -1, where all
// four are FF. PutU16 then reuses the buffer, and GetU16 must take just its two bytes.
TEST(FormatTest, FieldsAreLittleEndian) {
  uint8_t b[4];
  PutI32(b, 0x0000013F);
  EXPECT_EQ(b[0], 0x3F);
  EXPECT_EQ(b[1], 0x01);
  PutI32(b, -1);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(GetI32(b), -1);
  PutU16(b, 62);
  EXPECT_EQ(b[0], 0x3E);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(GetU16(b), 62);
}

TEST(FormatTest, HeadersRoundTripAndReadTheKeyCountByte) {
  DataHeader d{5, 2, 9, 359, 2, 1};
  uint8_t img[kDataHeaderSize];
  EncodeDataHeader(d, img);
  img[17] = 0x7F;  // only the byte at offset 16 counts
  DataHeader e = DecodeDataHeader(img);
  EXPECT_EQ(e.freeHead, 5);
  EXPECT_EQ(e.highestRecord, 9);
  // Had the decoder read 16 bits from offset 16, the count here would be 0x7F02, or 32514, instead
  // of 2.
  EXPECT_EQ(e.keyCount, 2);
  EXPECT_EQ(e.UpdateMark, 1);

  KeyHeader k;
  k.pageBytes = 4780;
  k.root = 3;
  k.entries = 100;
  uint8_t kimg[kKeyHeaderSize];
  EncodeKeyHeader(k, kimg);
  EXPECT_EQ(kimg[21], 0);
  kimg[21] = 0xAB;  // any value from earlier runs is read past
  KeyHeader l = DecodeKeyHeader(kimg);
  EXPECT_EQ(l.pageBytes, 4780);
  EXPECT_EQ(l.root, 3);
  EXPECT_EQ(l.entries, 100);
  // k never sets PageSize, so 62 is the value a new KeyHeader starts with. It must come back
  // unchanged by the 0xAB put in byte 21.
  EXPECT_EQ(l.PageSize, 62);
}

// A page is 6 bytes plus PageSize entries of MaxKeyLen + 9 bytes, and the key length is derived by
// turning that round: (4780 - 6) / 62 = 77, less 9 gives 68. One byte more leaves a remainder and
// is refused.
TEST(FormatTest, DeriveMaxKeyLenAsTheOpenDoes) {
  struct Case {
    int32_t pageBytes;
    int pageSize;
    int maxKeyLen;
    int16_t error;
  };
  // The rows with 62 * 9 and 62 * 265 stand just outside both ends of the key length, 0 and 256,
  // and share one error number. The first row is the upper limit, 255.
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
  p.InsertAt(1, e);
  e.recordRef = 9;
  e.SetKey("C");
  p.InsertAt(2, e);
  // The 0xEE filling makes any write past the used part visible.
  std::vector<uint8_t> img(PageBytes(62, 68), 0xEE);
  size_t n = EncodeIndexPage(p, 68, img.data());
  // Each entry takes 4 bytes of record number, 4 of child, 1 of length and the full 68 of key
  // field, however short the key is.
  EXPECT_EQ(n, 6u + 2 * 77);
  EXPECT_EQ(img[n], 0xEE);  // the rest of the slot is not written
  EXPECT_EQ(GetU16(img.data()), 2);
  EXPECT_EQ(GetI32(img.data() + 6), 7);
  EXPECT_EQ(img[6 + 8], 2);
  EXPECT_EQ(img[6 + 9], 'A');

  IndexPage q;
  const char* why = "";
  // The whole slot is handed over, its 0xEE tail included, so the decoder has to stop after the
  // two entries the count names.
  ASSERT_TRUE(DecodeIndexPage(img.data(), img.size(), 62, 68, &q, &why)) << why;
  EXPECT_EQ(q.count, 2);
  // The entry object held "AB" before "C", so a length left over from the first key would show
  // here.
  EXPECT_EQ(q.At(2).Key(), "C");
  EXPECT_EQ(q.At(2).recordRef, 9);
}

TEST(FormatTest, DecodeRefusesDamagedPages) {
  std::vector<uint8_t> img(PageBytes(62, 10), 0);
  const char* why = "";
  IndexPage q;
  PutU16(img.data(), 0);
  EXPECT_FALSE(DecodeIndexPage(img.data(), img.size(), 62, 10, &q, &why));
  PutU16(img.data(), 63);
  EXPECT_FALSE(DecodeIndexPage(img.data(), img.size(), 62, 10, &q, &why));
  // With the left child and the entry's child both 0, this is a leaf of one entry, leaving the key
  // length as the thing to refuse.
  PutU16(img.data(), 1);
  img[6 + 8] = 11;  // key longer than MaxKeyLen
  EXPECT_FALSE(DecodeIndexPage(img.data(), img.size(), 62, 10, &q, &why));
  // Length 3 over zero bytes is accepted: zeros are valid key bytes.
  img[6 + 8] = 3;
  EXPECT_TRUE(DecodeIndexPage(img.data(), img.size(), 62, 10, &q, &why));
  PutI32(img.data() + 2, 5);  // inner page whose entry has child 0
  EXPECT_FALSE(DecodeIndexPage(img.data(), img.size(), 62, 10, &q, &why));
  PutU16(img.data(), 2);
  EXPECT_FALSE(DecodeIndexPage(img.data(), 6 + 19, 62, 10, &q, &why));  // slot too short
}

}  // namespace
}  // namespace zev::isam
