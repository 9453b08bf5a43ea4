// The class of a drive, decided from the facts DOS gives about it: the drive
// parameter block, the CD-ROM extensions' drive letters and the NetWare shell's
// drive flag table. ClassifyDrive is a pure decision table over those facts, so
// the rules can be tested on any combination; where the facts come from is the
// business of the drive services (drives.h). The class numbers are fixed:
// callers test them.
#ifndef ZEV_PLATFORM_DOS_DRIVE_CLASS_H_
#define ZEV_PLATFORM_DOS_DRIVE_CLASS_H_

#include <cstdint>
#include <span>

namespace zev::platform {

enum class DriveClass : uint8_t {
  Diskette360K = 0,
  Diskette720K = 1,
  Diskette1200K = 2,
  Diskette1440K = 3,
  DisketteOther = 4,
  DisketteMediaOtherFat = 5,
  FixedDisk = 6,
  SingleFatDrive = 7,
  AliasDrive = 8,
  UnrecognisedDrive = 9,
  NoSuchDrive = 10,
  NetWareDrive = 11,
  CdromDrive = 12,
};

// Everything the decision table reads about one drive letter.
struct DriveFacts {
  // The letter is a phantom (the unused letter of a single diskette drive).
  // A host drive map has none; the table keeps the rule for completeness.
  bool phantom = false;
  // The CD-ROM extensions answer and report at least one CD-ROM letter.
  bool cdromExtensionsPresent = false;
  // The CD-ROM extensions claim this letter.
  bool cdromLetter = false;
  // DOS returned a drive parameter block for the letter; the next five fields
  // are read from it and mean nothing without it.
  bool parameterBlockPresent = false;
  uint8_t driveNumber = 0;  // 0 = A: the drive the block belongs to
  uint8_t fatCount = 0;
  uint8_t mediaDescriptor = 0;
  uint16_t sectorsPerFat = 0;
  uint16_t highestCluster = 0;  // data clusters plus 1
  // The NetWare shell's drive flag table byte for the letter (0 when no shell
  // answered, since its table address then stays zero).
  uint8_t netWareFlags = 0;
};

// Size of the part of a drive parameter block that is read (up to the media
// descriptor of the newer layout).
inline constexpr size_t kParameterBlockBytes = 0x18;

// Reads the parameter block fields into `facts` in the layout DOS `dosMajor`
// uses: major versions 4 to 9 the newer one (16-bit sectors per FAT, media
// descriptor at 0x17), any other the older one. Sets parameterBlockPresent.
// REQUIRES: block.size() >= kParameterBlockBytes.
void ReadParameterBlock(std::span<const uint8_t> block, uint8_t dosMajor, DriveFacts* facts);

// What the CD-ROM extensions answer (interrupt 2Fh, AX = 1500h): AX after the
// call, BX the number of CD-ROM letters, CX the first of them (0 = A).
struct CdromReport {
  uint16_t ax = 0xFFFF;
  uint16_t bx = 0;
  uint16_t cx = 0;
};

// True when the extensions answered and report CD-ROM letters.
bool CdromReportPresent(const CdromReport& report);
// True when the report's range of letters holds `letter` (any case).
bool CdromReportHolds(const CdromReport& report, char letter);

// True for a letter A to Z in either case.
bool IsDriveLetter(char letter);

// The class of drive `letter` (any case) given its facts. A character that is
// no letter, and a phantom letter, are NoSuchDrive whatever the facts say.
DriveClass ClassifyDrive(char letter, const DriveFacts& facts);

// Whether SCAN would take a drive of class `c` with the given options: classes
// 5 and 6 always, 0 to 4 with the floppy option, 12 with the CD-ROM option.
bool DriveClassTaken(DriveClass c, bool includeFloppyDrives, bool includeCdromDrives);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DRIVE_CLASS_H_
