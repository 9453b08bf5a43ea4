/*
 * Pins the byte layout of a directory record and the text of its condensed short paths, both of
 * which existing database files depend on. Records are encoded, compared byte by byte or decoded
 * again, and damaged length bytes are fed in by hand. The later tests cover the condensed form,
 * its recognition and the limits on what is recorded.
 */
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

  // Built from plain numbers and not from the offset constants, so a change to a constant shows up
  // here as a failure.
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
  // Four different bytes, so a swapped order cannot go unnoticed.
  r.DeletedLink = 0x01020304;
  DirRecordBytes b = EncodeDirRecord(r);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b[2], 0x02);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_TRUE(IsDeletedRecord(b));
  // A link may have its set bits in one byte alone, such as 256 in the second, so each byte has to
  // be enough to mark the record.
  for (int i = 0; i < 4; ++i) {
    DirRecordBytes one{};
    one[i] = 1;
    EXPECT_TRUE(IsDeletedRecord(one)) << i;
  }
  // A negative link must survive the trip through unsigned shifts with its sign.
  r.DeletedLink = -1;
  EXPECT_EQ(DecodeDirRecord(EncodeDirRecord(r)).DeletedLink, -1);
}

TEST(DirRecordTest, LongTextsAreCutToTheirFieldsAndDecodeBack) {
  DirRecord r;
  // The texts have 303, 103 and 40 characters and are cut to 255, 67 and 30. Neighbouring fields
  // must stay intact, which decoding them again shows.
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
  // Fills everything behind the damaged length with visible characters, so an overlong read would
  // show in the sizes below.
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
  // The letters vary with the position, so a view that starts at the wrong offset gives a
  // different text.
  for (size_t i = 5; i < kDirRecordSize; ++i) damaged[i] = static_cast<uint8_t>('a' + i % 26);
  DirRecord full;
  // 3 + 252 and 3 + 64 characters fill the path fields to exactly 255 and 67, the largest lengths
  // that are not cut.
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
    // Equal texts could also be copies. Comparing addresses proves that the view lies in the
    // record itself, right behind the length byte.
    EXPECT_EQ(static_cast<const void*>(v.LongPath.data()), b.data() + kLongPathOffset + 1);
  }
}

TEST(DirRecordTest, BlanksAndHighBytesAreKeptAsGiven) {
  DirRecord r;
  // Trimming is for keys; the record stores the text with its blanks, and bytes above 127 are not
  // converted.
  r.LongPath = " C:\\X\xE9 ";
  r.ShortPath = "C:\\X";
  DirRecord back = DecodeDirRecord(EncodeDirRecord(r));
  EXPECT_EQ(back.LongPath, r.LongPath);
  EXPECT_EQ(back.ShortPath, r.ShortPath);
  EXPECT_EQ(back.Description, "");
}

// The condensed short form is part of the database format: these vectors
// fix it. A change that breaks them makes stored ShortPath keys unusable.
TEST(DirRecordTest, CondensedShortFormsMatchTheFixedVectors) {
  // In the first vector the tail from JAVA on has 51 characters and gives 66 with the prefix of
  // 15; MAIN would make it 71. With one-letter components 26 fit, again 66, and one more would
  // need 68.
  struct Case {
    const char* shortForm;
    const char* stored;
  } cases[] = {
      {"C:\\PROJECTS\\CLIENTA~"
       "1\\SRC\\MAIN\\JAVA\\COM\\EXAMPLE\\SERVICE\\IMPL\\INTERNAL\\UTIL\\HELPERS",
       "C:\\~7OFPMLFS6S\\JAVA\\COM\\EXAMPLE\\SERVICE\\IMPL\\INTERNAL\\UTIL\\HELPERS"},
      {"C:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA",
       "C:\\~H34PJP5VCO\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA"},
      {"C:"
       "\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X"
       "\\X\\X\\X\\X",
       "C:\\~"
       "SB6JMKQCC8\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X"},
      {"C:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK",
       "C:\\~R2PSKKQ4M4\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK"},
      // Bytes above 127 are hashed as they are.
      {"E:\\\x82TE\xC9\\DOCUMENTS\\ARCHIVE\\2024\\Q1~ABC\\REPORTS\\FINAL\\DRAFTS\\OLD~1X2\\X",
       "E:\\~7HOS00DACD\\ARCHIVE\\2024\\Q1~ABC\\REPORTS\\FINAL\\DRAFTS\\OLD~1X2\\X"},
      // 67 characters and fewer are kept as they are.
      {"D:\\NODE_M~1\\@BABEL\\CORE\\NODE_M~1\\@BABEL\\TYPES\\LIB\\DEEPER~1.XYZ",
       "D:\\NODE_M~1\\@BABEL\\CORE\\NODE_M~1\\@BABEL\\TYPES\\LIB\\DEEPER~1.XYZ"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    Text stored = RecordShortPath(c.shortForm);
    EXPECT_EQ(stored, c.stored) << c.shortForm;
    EXPECT_LE(stored.size(), kMaxShortPath);
    // A form is condensed exactly when it is over 67 characters, so a short one must not be taken
    // for condensed.
    EXPECT_EQ(IsCondensedShortPath(stored), std::string_view(c.shortForm).size() > kMaxShortPath)
        << c.shortForm;
  }
}

TEST(DirRecordTest, CondensedFormsOfFormsThatDifferDiffer) {
  // Two 68-character forms that differ in their first alias only: the kept
  // tail is the same, the hash is not.
  Text tail = "\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH";
  // The start has 11 characters and the tail 57, together 68, one more than fits.
  Text a = RecordShortPath("C:\\AAAAAAA1" + tail);
  Text b = RecordShortPath("C:\\AAAAAAA2" + tail);
  ASSERT_TRUE(IsCondensedShortPath(a));
  EXPECT_NE(a, b);
  // Position 15 is the first after the hash and its backslash. Both tails begin at CCCCCCCC, since
  // 15 + 47 is 62 and the B component would make it 71. The hash alone tells the two keys apart.
  EXPECT_EQ(a.substr(15), b.substr(15));
}

// Each false case breaks one part of the pattern: W lies past the last digit V, lower case is not
// used, nine digits are too few, a tail is missing, or the tilde is not right behind the
// backslash.
TEST(DirRecordTest, OnlyTheCondensedPatternIsTakenForACondensedForm) {
  struct Case {
    const char* path;
    bool condensed;
  } cases[] = {
      {"C:\\~0123456789\\A", true},  {"C:\\~ABCDEFGHIJ\\A", true},
      {"C:\\~ABCDEFGHIW\\A", false}, {"C:\\~abcdefghij\\A", false},
      {"C:\\~012345678\\A", false},  {"C:\\~0123456789", false},
      {"C:\\PROG~PC0\\A", false},    {"C:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCondensedShortPath(c.path), c.condensed) << c.path;
}

TEST(DirRecordTest, RecordLimitsAreTheLongFormsLengthAndTheDepth) {
  Text deep = "C:";
  // Short names keep this path at 64 characters, so the refusal of a 32nd level is due to depth
  // and not to length.
  for (int i = 0; i < 31; ++i) deep += "\\D";
  EXPECT_EQ(PathDepth("C:\\"), 0);
  EXPECT_EQ(PathDepth("C:\\A\\B"), 2);
  EXPECT_EQ(PathDepth(deep), 31);
  EXPECT_TRUE(FitsRecordLimits(deep));
  EXPECT_FALSE(FitsRecordLimits(deep + "\\D"));
  // 3 + 251 is 254, the longest form recorded, at a depth of just 1. One more character is refused
  // for its length alone.
  Text longForm = "C:\\" + Text(251, 'n');
  EXPECT_TRUE(FitsRecordLimits(longForm));
  EXPECT_FALSE(FitsRecordLimits(longForm + "n"));
}

}  // namespace
}  // namespace zev
