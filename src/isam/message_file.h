// The reorganisation's message file (extension MSG): one entry per key that
// could not be added, in the character set of the keys and records, lines
// ended by CR LF, no heading and no count. With the delete-duplicates option
// the entry carries the deleted record's bytes exactly as stored.
#ifndef ZEV_ISAM_MESSAGE_FILE_H_
#define ZEV_ISAM_MESSAGE_FILE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev::isam {

// The I/O result of a write that could not write everything (a full disk).
inline constexpr platform::DosCode kIoDiskWriteError = 101;

// "Key:<" + key + "> KeyNr: " + keyNumber + " Ref: " + ref + " not added".
Text MessageKeyLine(std::string_view key, int keyNumber, int32_t ref);

// One whole entry: the key line and, when `dump` is given, the line
// "Data record deleted - Dump follows", the record's bytes, CR LF, CR LF.
Text MessageEntry(std::string_view key, int keyNumber, int32_t ref,
                  const std::span<const uint8_t>* dump);

class MessageFile {
 public:
  MessageFile(platform::FileSystem& files, Text path) : files_(files), path_(std::move(path)) {}
  // Left open on a failed path: closed; the caller has its error already.
  ~MessageFile() { (void)Close(); }
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;

  // Appends one entry, creating the file at the first. 0, or the I/O result
  // of the failed create or write.
  [[nodiscard]] platform::DosCode Write(std::string_view entry);
  // True once this object created the file.
  bool Created() const { return created_; }
  // Closes the file if it is open: 0 or the I/O result.
  [[nodiscard]] platform::DosCode Close();

 private:
  platform::FileSystem& files_;
  Text path_;
  std::unique_ptr<platform::File> file_;
  uint64_t size_ = 0;
  bool created_ = false;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_MESSAGE_FILE_H_
