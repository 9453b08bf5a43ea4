#include "database/dir_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zev {
namespace {

TEST(DirRecordTest, FieldsLieAtTheirOffsetsWithZeroesAfterEachText) {
  DirRecord r;
  r.LongPath = "C:\\Program Files";
  r.ShortPath = "C:\\PROGRA~1";
  r.Description = "Programs";
  DirRecordBytes b = EncodeDirRecord(r);

  DirRecordBytes expected{};
  expected[4] = 16;
  std::memcpy(&expected[5], "C:\\Program Files", 16);
  expected[260] = 11;
  std::memcpy(&expected[261], "C:\\PROGRA~1", 11);
  expected[328] = 8;
  std::memcpy(&expected[329], "Programs", 8);
  EXPECT_EQ(b, expected);
  EXPECT_FALSE(IsDeletedRecord(b));
  EXPECT_EQ(sizeof(b), 359u);
}

TEST(DirRecordTest, DeletedLinkIsLittleEndianAndMarksTheRecordDeleted) {
  DirRecord r;
  r.DeletedLink = 0x01020304;
  DirRecordBytes b = EncodeDirRecord(r);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b[2], 0x02);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_TRUE(IsDeletedRecord(b));
  for (int i = 0; i < 4; ++i) {
    DirRecordBytes one{};
    one[i] = 1;
    EXPECT_TRUE(IsDeletedRecord(one)) << i;
  }
  r.DeletedLink = -1;
  EXPECT_EQ(DecodeDirRecord(EncodeDirRecord(r)).DeletedLink, -1);
}

TEST(DirRecordTest, LongTextsAreCutToTheirFieldsAndDecodeBack) {
  DirRecord r;
  r.LongPath = "C:\\" + Text(300, 'L');
  r.ShortPath = "C:\\" + Text(100, 'S');
  r.Description = Text(40, 'D');
  DirRecordBytes b = EncodeDirRecord(r);
  EXPECT_EQ(b[4], 255);
  EXPECT_EQ(b[260], 67);
  EXPECT_EQ(b[328], 30);
  DirRecord back = DecodeDirRecord(b);
  EXPECT_EQ(back.LongPath, r.LongPath.substr(0, 255));
  EXPECT_EQ(back.ShortPath, r.ShortPath.substr(0, 67));
  EXPECT_EQ(back.Description, Text(30, 'D'));
  EXPECT_EQ(back.DeletedLink, 0);
}

TEST(DirRecordTest, DecodeHoldsDamagedLengthBytesToTheField) {
  DirRecordBytes b{};
  b[260] = 200;  // would run into the description
  b[328] = 255;  // would run past the record
  for (size_t i = 261; i < kDirRecordSize; ++i) b[i] = 'x';
  DirRecord r = DecodeDirRecord(b);
  EXPECT_EQ(r.ShortPath.size(), 67u);
  EXPECT_EQ(r.Description.size(), 30u);
}

TEST(DirRecordTest, ViewedTextsEqualTheDecodedOnesAlsoWhenLengthBytesAreDamaged) {
  DirRecordBytes damaged{};
  damaged[4] = 255;
  damaged[260] = 200;
  damaged[328] = 255;
  for (size_t i = 5; i < kDirRecordSize; ++i) damaged[i] = static_cast<uint8_t>('a' + i % 26);
  DirRecord full;
  full.LongPath = "C:\\" + Text(252, 'L');
  full.ShortPath = "C:\\" + Text(64, 'S');
  full.Description = Text(30, 'D');
  DirRecord some;
  some.LongPath = "C:\\My Dir";
  for (const DirRecordBytes& b : {damaged, EncodeDirRecord(full), EncodeDirRecord(some)}) {
    DirRecord r = DecodeDirRecord(b);
    DirRecordTexts v = ViewDirRecordTexts(b);
    EXPECT_EQ(v.LongPath, r.LongPath);
    EXPECT_EQ(v.ShortPath, r.ShortPath);
    EXPECT_EQ(v.Description, r.Description);
    EXPECT_EQ(static_cast<const void*>(v.LongPath.data()), b.data() + kLongPathOffset + 1);
  }
}

TEST(DirRecordTest, BlanksAndHighBytesAreKeptAsGiven) {
  DirRecord r;
  r.LongPath = " C:\\X\xE9 ";
  r.ShortPath = "C:\\X";
  DirRecord back = DecodeDirRecord(EncodeDirRecord(r));
  EXPECT_EQ(back.LongPath, r.LongPath);
  EXPECT_EQ(back.ShortPath, r.ShortPath);
  EXPECT_EQ(back.Description, "");
}

}  // namespace
}  // namespace zev
