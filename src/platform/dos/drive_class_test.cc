/*
 * Checks the classification rules, the two parameter block layouts, the CD-ROM letter range and
 * the option filter. Small helpers build DriveFacts by hand and can be nested, so a row states
 * just the facts it turns on. One parameterized test runs the rows through ClassifyDrive, and rows
 * that satisfy two rules at once pin the rule order. The plain tests after the table cover the
 * other functions.
 */
#include "platform/dos/drive_class.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zev::platform {
namespace {

// A parameter block for drive `number` (0 = A).
DriveFacts Block(uint8_t number, uint8_t media, uint16_t highest, uint16_t perFat = 2,
                 uint8_t fats = 2) {
  // Starts from the defaults, so the phantom, CD-ROM and NetWare facts stay off unless a caller
  // adds them.
  DriveFacts f;
  f.parameterBlockPresent = true;
  f.driveNumber = number;
  f.fatCount = fats;
  f.mediaDescriptor = media;
  f.highestCluster = highest;
  f.sectorsPerFat = perFat;
  return f;
}

// Sets both flags, since ClassifyDrive counts a CD-ROM claim only when the extensions are present
// and the letter is theirs. It works on a copy, so it can wrap another helper's result.
DriveFacts WithCdrom(DriveFacts f) {
  f.cdromExtensionsPresent = true;
  f.cdromLetter = true;
  return f;
}

// One row of the table; `what` is printed on failure, as the test name holds just an index.
struct ClassCase {
  std::string what;
  char letter;
  DriveFacts facts;
  DriveClass expected;
};

class ClassifyDriveTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassifyDriveTest, GivesTheClassOfTheFirstRuleThatApplies) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(static_cast<int>(ClassifyDrive(c.letter, c.facts)), static_cast<int>(c.expected))
      << c.what;
}

// Leaves the parameter block absent, because ClassifyDrive looks at these flags only on that path.
DriveFacts NetWare(uint8_t flags) {
  DriveFacts f;
  f.netWareFlags = flags;
  return f;
}

// Without the phantom flag these facts would make A a FixedDisk, so NoSuchDrive can come from that
// flag alone.
DriveFacts Phantom() {
  DriveFacts f = Block(0, 0xF8, 5000);
  f.phantom = true;
  return f;
}

// cdromLetter stays false: the extensions answer, but that alone must not count as a claim to the
// letter.
DriveFacts CdromNotThisLetter() {
  DriveFacts f;
  f.cdromExtensionsPresent = true;
  return f;
}

// Many rows sit on a boundary or would get another class if a rule were moved. '[' has index 26
// and its block says 26, so without the letter check it would be a FixedDisk. The 0xFD row with
// one FAT would be Diskette360K if the single-FAT rule came later.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyDriveTest,
    ::testing::Values(
        ClassCase{"digit", '1', Block(0, 0xF8, 5000), DriveClass::NoSuchDrive},
        ClassCase{"bracket after Z", '[', Block(26, 0xF8, 5000), DriveClass::NoSuchDrive},
        ClassCase{"at sign before A", '@', Block(0, 0xF8, 5000), DriveClass::NoSuchDrive},
        ClassCase{"phantom letter", 'A', Phantom(), DriveClass::NoSuchDrive},
        ClassCase{"no block, nothing else", 'Q', DriveFacts{}, DriveClass::NoSuchDrive},
        ClassCase{"no block, cd-rom letter", 'E', WithCdrom(DriveFacts{}), DriveClass::CdromDrive},
        ClassCase{"no block, extensions but other letter", 'E', CdromNotThisLetter(),
                  DriveClass::NoSuchDrive},
        ClassCase{"no block, netware bit 0", 'F', NetWare(0x01), DriveClass::NetWareDrive},
        ClassCase{"no block, netware bit 1", 'F', NetWare(0x02), DriveClass::NetWareDrive},
        ClassCase{"no block, netware other bits only", 'F', NetWare(0x80),
                  DriveClass::NoSuchDrive},
        ClassCase{"cd-rom before netware", 'F', WithCdrom(NetWare(0x01)), DriveClass::CdromDrive},
        ClassCase{"block of another drive", 'D', Block(2, 0xF8, 5000), DriveClass::AliasDrive},
        ClassCase{"alias before single fat", 'D', Block(2, 0xF8, 5000, 2, 1),
                  DriveClass::AliasDrive},
        ClassCase{"single fat", 'D', Block(3, 0xF8, 5000, 2, 1), DriveClass::SingleFatDrive},
        ClassCase{"single fat before diskette", 'A', Block(0, 0xFD, 355, 2, 1),
                  DriveClass::SingleFatDrive},
        ClassCase{"fixed disk", 'C', Block(2, 0xF8, 60000, 200), DriveClass::FixedDisk},
        ClassCase{"lower-case letter as capital", 'c', Block(2, 0xF8, 60000, 200),
                  DriveClass::FixedDisk},
        ClassCase{"fixed disk before cd-rom claim", 'C', WithCdrom(Block(2, 0xF8, 60000)),
                  DriveClass::FixedDisk},
        ClassCase{"0xFD 2 sectors 355", 'A', Block(0, 0xFD, 355, 2), DriveClass::Diskette360K},
        ClassCase{"0xFD 3 sectors", 'A', Block(0, 0xFD, 355, 3), DriveClass::DisketteMediaOtherFat},
        ClassCase{"0xFC other fat", 'A', Block(0, 0xFC, 355, 1),
                  DriveClass::DisketteMediaOtherFat},
        ClassCase{"0xFF other fat", 'A', Block(0, 0xFF, 355, 7),
                  DriveClass::DisketteMediaOtherFat},
        ClassCase{"0xFB other fat falls to cluster rule", 'A', Block(0, 0xFB, 355, 7),
                  DriveClass::Diskette360K},
        ClassCase{"0xF9 714", 'B', Block(1, 0xF9, 714, 3), DriveClass::Diskette720K},
        ClassCase{"0xF9 1423", 'B', Block(1, 0xF9, 1423, 3), DriveClass::Diskette720K},
        ClassCase{"0xF9 2372", 'A', Block(0, 0xF9, 2372, 7), DriveClass::Diskette1200K},
        ClassCase{"0xF9 unlisted count", 'A', Block(0, 0xF9, 2848, 9), DriveClass::DisketteOther},
        ClassCase{"0xFE 2 sectors unlisted", 'A', Block(0, 0xFE, 1000, 2),
                  DriveClass::DisketteOther},
        ClassCase{"0xF0 2848", 'A', Block(0, 0xF0, 2848, 9), DriveClass::Diskette1440K},
        ClassCase{"0xF0 other count", 'A', Block(0, 0xF0, 2847, 9),
                  DriveClass::UnrecognisedDrive},
        ClassCase{"0xF0 other count cd-rom", 'A', WithCdrom(Block(0, 0xF0, 2847, 9)),
                  DriveClass::CdromDrive},
        ClassCase{"0xF8 is not 0xF9 and above", 'A', Block(0, 0xF8, 355), DriveClass::FixedDisk},
        ClassCase{"0xF1 unrecognised", 'G', Block(6, 0xF1, 100), DriveClass::UnrecognisedDrive},
        ClassCase{"block with cd-rom letter", 'G', WithCdrom(Block(6, 0xF1, 100)),
                  DriveClass::CdromDrive},
        ClassCase{"cd-rom letter without extensions", 'G',
                  [] {
                    // The reverse of CdromNotThisLetter(): a claim without the extensions is
                    // ignored, so the drive stays unrecognised.
                    DriveFacts f = Block(6, 0xF1, 100);
                    f.cdromLetter = true;
                    return f;
                  }(),
                  DriveClass::UnrecognisedDrive},
        ClassCase{"letter Z own block", 'Z', Block(25, 0xF8, 100), DriveClass::FixedDisk}),
    [](const ::testing::TestParamInfo<ClassCase>& param) {
      // Google Test accepts letters, digits and underscores in these names, and `what` holds
      // spaces, so the index is used.
      return "Case" + std::to_string(param.index);
    });

TEST(DriveClassTest, ReadParameterBlockTakesTheLayoutOfTheDosVersion) {
  // Exactly the required size, so 0x17 is the last valid index.
  std::array<uint8_t, kParameterBlockBytes> block{};
  block[0x00] = 2;
  block[0x08] = 2;
  block[0x0D] = 0x44;  // 2372 = 0x0944
  block[0x0E] = 0x09;
  block[0x0F] = 0x07;
  block[0x10] = 0x01;  // high byte of the newer 16-bit field
  block[0x16] = 0xF9;  // older layout's media descriptor
  block[0x17] = 0xF8;  // newer layout's media descriptor

  // The same bytes read two ways: 0x07 alone is 7 sectors, with 0x01 as high byte 0x0107 = 263.
  // Majors 4 and 9 are the ends of the newer range, 3 and 10 lie just outside it.
  struct {
    uint8_t major;
    uint16_t perFat;
    uint8_t media;
  } cases[] = {{3, 0x07, 0xF9},  {4, 0x0107, 0xF8}, {9, 0x0107, 0xF8},
               {10, 0x07, 0xF9}, {2, 0x07, 0xF9},   {7, 0x0107, 0xF8}};
  for (const auto& c : cases) {
    DriveFacts f;
    ReadParameterBlock(block, c.major, &f);
    EXPECT_TRUE(f.parameterBlockPresent);
    EXPECT_EQ(f.driveNumber, 2);
    EXPECT_EQ(f.fatCount, 2);
    EXPECT_EQ(f.highestCluster, 2372);
    EXPECT_EQ(f.sectorsPerFat, c.perFat) << "major " << int(c.major);
    EXPECT_EQ(f.mediaDescriptor, c.media) << "major " << int(c.major);
  }
}

TEST(DriveClassTest, CdromReportHoldsItsRangeOnly) {
  CdromReport r{0x0000, 2, 4};  // E and F
  EXPECT_TRUE(CdromReportPresent(r));
  EXPECT_FALSE(CdromReportHolds(r, 'D'));
  EXPECT_TRUE(CdromReportHolds(r, 'E'));
  EXPECT_TRUE(CdromReportHolds(r, 'f'));
  EXPECT_FALSE(CdromReportHolds(r, 'G'));
  EXPECT_FALSE(CdromReportHolds(r, '1'));

  // Same range as `r`, so E is refused for ax = 0xFFFF alone; `none` differs from `r` by bx = 0
  // alone.
  CdromReport absent{0xFFFF, 2, 4};
  EXPECT_FALSE(CdromReportPresent(absent));
  EXPECT_FALSE(CdromReportHolds(absent, 'E'));
  CdromReport none{0x0000, 0, 4};
  EXPECT_FALSE(CdromReportPresent(none));
  EXPECT_FALSE(CdromReportHolds(none, 'E'));
}

TEST(DriveClassTest, TakenClassesFollowTheOptions) {
  // Covers the whole enum, 0 to 12, so classes 7 to 11 are checked to be refused under all four
  // option pairs.
  for (int n = 0; n <= 12; ++n) {
    auto c = static_cast<DriveClass>(n);
    bool floppy = n <= 4;
    bool always = n == 5 || n == 6;
    bool cdrom = n == 12;
    EXPECT_EQ(DriveClassTaken(c, false, false), always) << n;
    EXPECT_EQ(DriveClassTaken(c, true, false), always || floppy) << n;
    EXPECT_EQ(DriveClassTaken(c, false, true), always || cdrom) << n;
    EXPECT_EQ(DriveClassTaken(c, true, true), always || floppy || cdrom) << n;
  }
}

}  // namespace
}  // namespace zev::platform
