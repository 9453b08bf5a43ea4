/*
 * Overwrites a single header byte of an existing data file in place, going through open, size
 * check, write, sync and close; the first step to fail ends the sequence.
 */
#include "isam/data_file_mark.h"

#include <memory>

#include "isam/errors.h"
#include "isam/format.h"

namespace zev::isam {

int16_t WriteDataFileMark(platform::FileSystem& files, const Text& dataPath, uint8_t mark) {
  std::unique_ptr<platform::File> file;
  if (platform::DosCode code =
          files.OpenFile(dataPath, platform::OpenMode::kReadWrite, true, &file)) {
    return MapDosError(FileOperation::kOpen, code);
  }
  uint64_t size = 0;
  if (platform::DosCode code = file->Size(&size))
    return MapDosError(FileOperation::kReadWrite, code);
  // Tested before the write, so a file too short for a header is left unchanged.
  if (size < static_cast<uint64_t>(kDataHeaderSize)) return kErrFileDefect;
  size_t written = 0;
  platform::DosCode code = file->WriteAt(kUpdateMarkOffset, &mark, 1, &written);
  // A short write can arrive with a success code, so the count is checked separately.
  if (code == platform::kDosOk && written != 1) return kErrWrite;
  if (code == platform::kDosOk) code = file->Sync();
  if (code != platform::kDosOk) return MapDosError(FileOperation::kReadWrite, code);
  if (file->Close() != platform::kDosOk) return kErrNotClosed;
  return 0;
}

}  // namespace zev::isam
