// Writing the reorganisation's message file.
#include "isam/message_file.h"

namespace zev::isam {

using platform::DosCode;
using platform::kDosOk;

// Builds the text of an entry and appends it to a file that comes into being with the first Write.
// Write puts its data at size_, which moves on by the bytes really written, and after Close it
// takes no more entries.
Text MessageKeyLine(std::string_view key, int keyNumber, int32_t ref) {
  Text line = "Key:<";
  line += key;
  line += "> KeyNr: ";
  line += DecimalText(keyNumber);
  line += " Ref: ";
  line += DecimalText(ref);
  line += " not added";
  return line;
}

Text MessageEntry(std::string_view key, int keyNumber, int32_t ref,
                  const std::span<const uint8_t>* dump) {
  Text entry = MessageKeyLine(key, keyNumber, ref) + "\r\n";
  if (dump != nullptr) {
    entry += "Data record deleted - Dump follows\r\n";
    // Appended by length, so zero bytes and line ends inside the record survive.
    entry.append(reinterpret_cast<const char*>(dump->data()), dump->size());
    entry += "\r\n\r\n";
  }
  return entry;
}

DosCode MessageFile::Write(std::string_view entry) {
  if (file_ == nullptr) {
    // Closed after use: creating the file again would endanger the entries already written.
    if (created_) return platform::kDosInvalidHandle;
    // On failure created_ stays false, so a later Write tries again.
    if (DosCode rc = files_.CreateFile(path_, &file_); rc != kDosOk) {
      file_.reset();
      return rc;
    }
    created_ = true;
  }
  size_t written = 0;
  if (DosCode rc = file_->WriteAt(size_, entry.data(), entry.size(), &written); rc != kDosOk) {
    return rc;
  }
  // Counted before the check, so that a following entry goes after a partly written one.
  size_ += written;
  if (written != entry.size()) return kIoDiskWriteError;
  return kDosOk;
}

DosCode MessageFile::Close() {
  if (file_ == nullptr) return kDosOk;
  DosCode rc = file_->Close();
  // Released even when closing failed; a second Close then returns 0.
  file_.reset();
  return rc;
}

}  // namespace zev::isam
