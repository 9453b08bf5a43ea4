/*
 * Turns raw DOS answers into DriveFacts, and those facts into one DriveClass by a list of rules
 * where the first match wins. ReadParameterBlock fills in the block fields and CdromReportHolds
 * tests a letter against the reported range; both must feed the facts before ClassifyDrive is
 * called. No function here keeps state.
 */
#include "platform/dos/drive_class.h"

#include <cassert>

namespace zev::platform {
namespace {

// Little-endian: bytes 0x44, 0x09 give 0x0944 = 2372.
uint16_t Word(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Distance of an upper-cased letter from 'A'.
int LetterIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper - 'A';
}

}  // namespace

void ReadParameterBlock(std::span<const uint8_t> block, uint8_t dosMajor, DriveFacts* facts) {
  assert(block.size() >= kParameterBlockBytes);
  bool newer = dosMajor >= 4 && dosMajor <= 9;
  facts->parameterBlockPresent = true;
  facts->driveNumber = block[0x00];
  facts->fatCount = block[0x08];
  facts->highestCluster = Word(block, 0x0D);
  facts->sectorsPerFat = newer ? Word(block, 0x0F) : block[0x0F];
  facts->mediaDescriptor = newer ? block[0x17] : block[0x16];
}

bool CdromReportPresent(const CdromReport& report) { return report.ax != 0xFFFF && report.bx != 0; }

bool CdromReportHolds(const CdromReport& report, char letter) {
  if (!CdromReportPresent(report) || !IsDriveLetter(letter)) return false;
  int i = LetterIndex(letter);
  // Widened so that a first letter near the top of the range cannot wrap.
  return report.cx <= i && i <= static_cast<int>(report.cx) + report.bx - 1;
}

bool IsDriveLetter(char letter) {
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

DriveClass ClassifyDrive(char letter, const DriveFacts& facts) {
  if (!IsDriveLetter(letter) || facts.phantom) return DriveClass::NoSuchDrive;
  int i = LetterIndex(letter);
  bool cdrom = facts.cdromExtensionsPresent && facts.cdromLetter;

  // Without a block its fields are mere defaults, so just the CD-ROM and NetWare facts decide,
  // CD-ROM first.
  if (!facts.parameterBlockPresent) {
    if (cdrom) return DriveClass::CdromDrive;
    if ((facts.netWareFlags & 0x03) != 0) return DriveClass::NetWareDrive;
    return DriveClass::NoSuchDrive;
  }

  // First rule that applies, in this order.
  uint8_t media = facts.mediaDescriptor;
  // Must come first: block number 2 under letter D (3) describes another drive, so its media says
  // nothing about D.
  if (facts.driveNumber != i) return DriveClass::AliasDrive;
  if (facts.fatCount == 1) return DriveClass::SingleFatDrive;
  if (media == 0xF8) return DriveClass::FixedDisk;
  // 0xF9 to 0xFB skip this test: 0xFB with 7 sectors per FAT and highest cluster 355 is still
  // Diskette360K.
  if (media >= 0xFC && facts.sectorsPerFat != 2) return DriveClass::DisketteMediaOtherFat;
  if (media >= 0xF9) {
    switch (facts.highestCluster) {
      case 355:
        return DriveClass::Diskette360K;
      case 714:
      case 1423:
        return DriveClass::Diskette720K;
      case 2372:
        return DriveClass::Diskette1200K;
      default:
        return DriveClass::DisketteOther;
    }
  }
  if (media == 0xF0 && facts.highestCluster == 2848) return DriveClass::Diskette1440K;
  if (cdrom) return DriveClass::CdromDrive;
  return DriveClass::UnrecognisedDrive;
}

bool DriveClassTaken(DriveClass c, bool includeFloppyDrives, bool includeCdromDrives) {
  // Relies on the enum's numeric order; 7 to 11 end as false.
  uint8_t n = static_cast<uint8_t>(c);
  if (n <= 4) return includeFloppyDrives;
  if (n == 5 || n == 6) return true;
  if (c == DriveClass::CdromDrive) return includeCdromDrives;
  return false;
}

}  // namespace zev::platform
