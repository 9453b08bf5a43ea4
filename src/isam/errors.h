// The store's error numbers and their texts, the StoreStatus every operation
// leaves behind, and the mapping of DOS result codes of file operations to
// error numbers. The numbers and texts are fixed; callers act on some of them
// by value (9903, 10200, 10230, 10250).
#ifndef ZEV_ISAM_ERRORS_H_
#define ZEV_ISAM_ERRORS_H_

#include <cstdint>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev::isam {

struct StoreStatus {
  bool Ok = true;
  int16_t ErrorNumber = 0;
};

// Error numbers the store raises.
enum : int16_t {
  kErrDosBase = 9500,  // 9500 + a DOS or runtime I/O result code
  kErrInvalidPath = 9900,
  kErrTooManyOpenFiles = 9901,
  kErrFileNotFound = 9903,
  kErrInvalidHandle = 9904,
  kErrInvalidAccessCode = 9908,
  kErrBufferBelowMaxHeight = 10000,
  kErrFileDefect = 10010,
  kErrRecordLength = 10020,
  kErrKeyDescriptorMemory = 10030,
  kErrKeyCount = 10050,
  kErrKeyTooLongAtCreate = 10055,
  kErrTooManyKeys = 10060,
  kErrReadOnly = 10065,
  kErrRead = 10070,
  kErrWrite = 10075,
  kErrNotOpen = 10080,
  kErrCreateMemory = 10090,
  kErrOpenMemory = 10100,
  kErrDriveNotReady = 10110,
  kErrPageSizeIncompatible = 10120,
  kErrMaxKeyLenTooSmall = 10121,
  kErrMaxPageSizeTooSmall = 10122,
  kErrKeyTooLong = 10125,
  kErrRecordZero = 10135,
  kErrAccess = 10140,
  kErrNotClosed = 10160,
  kErrKeyNumber = 10164,
  kErrConsistency = 10170,
  kErrNoMatchingKey = 10200,
  kErrReindexInconsistent = 10215,
  kErrKeyToDeleteNotFound = 10220,
  kErrDuplicateKey = 10230,
  kErrNoLargerKey = 10250,
  kErrRecordBuffers = 10411,
  kErrRecordSectionLength = 10412,
  kErrInvalidFileblock = 10445,
  kErrAlreadyStarted = 10450,
  kErrNotStarted = 10455,
};

// The text of an error number: "DOS error code <n>" for 9500 to 9899, the
// table's text for a listed number, else the empty text.
Text ErrorText(int number);

// The line a caller shows for a failure: "Btree error " + number + " : " + text.
Text ErrorLine(int number);

// Which kind of file operation a DOS result code came from; the mapping
// differs by kind.
enum class FileOperation { kOpen, kCreate, kReadWrite, kClose, kDelete, kRename };

// The error number for a failed file operation (`code` != 0): 2, 3, 4, 6, 12
// as DOS names them, 21 (drive not ready) as 10110, any other as 10140.
[[nodiscard]] int16_t MapDosError(FileOperation operation, platform::DosCode code);

}  // namespace zev::isam

#endif  // ZEV_ISAM_ERRORS_H_
