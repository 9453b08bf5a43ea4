// Setting or clearing the UpdateMark of a closed data file, for a caller
// that puts finished files in place: a data file renamed into place with its
// mark set is never taken for a clean database before its index is there.
#ifndef ZEV_ISAM_DATA_FILE_MARK_H_
#define ZEV_ISAM_DATA_FILE_MARK_H_

#include <cstdint>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev::isam {

// Writes `mark` into the header of the data file at `dataPath` and makes it
// durable. 0, or the store's error number of the failed file operation;
// 10010 when the file is shorter than a header.
int16_t WriteDataFileMark(platform::FileSystem& files, const Text& dataPath, uint8_t mark);

}  // namespace zev::isam

#endif  // ZEV_ISAM_DATA_FILE_MARK_H_
