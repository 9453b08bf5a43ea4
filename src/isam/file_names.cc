// The file-name rule of the store.
#include "isam/file_names.h"

#include "isam/errors.h"

namespace zev::isam {

namespace {

// Cuts a caller's path at its semicolons and derives the store's file names from the parts.
// FormFileNames cuts first and trims second, so blanks around a ';' go too, then passes each part
// to WithExtension. The parts stay views into the caller's path until WithExtension builds a Text
// from them, and the functions share no state.
std::string_view TrimmedBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

Text WithExtension(std::string_view name, std::string_view extension) {
  size_t lastSeparator = name.find_last_of("\\/");
  size_t componentStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  // With several dots, everything after the first goes: "A.B.C" with "DAT" gives "A.DAT".
  size_t dot = name.find('.', componentStart);
  Text result(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
  result += '.';
  result += extension;
  return result;
}

Text DirectoryOf(std::string_view name) {
  size_t last = name.find_last_of("\\/");
  if (last == std::string_view::npos) return Text();
  // "C:\X" yields "C:\", as a bare "C:" would mean the drive's current directory.
  bool keepSeparator = last == 0 || (last == 2 && name[1] == ':');
  return Text(name.substr(0, keepSeparator ? last + 1 : last));
}

[[nodiscard]] int16_t FormFileNames(std::string_view path, FileNames* names) {
  std::string_view dataPart = path;
  std::string_view indexPart = path;
  std::string_view savePart;
  if (size_t semi = path.find(';'); semi != std::string_view::npos) {
    dataPart = path.substr(0, semi);
    indexPart = path.substr(semi + 1);
    if (size_t second = indexPart.find(';'); second != std::string_view::npos) {
      savePart = indexPart.substr(second + 1);
      indexPart = indexPart.substr(0, second);
    }
  }
  dataPart = TrimmedBlanks(dataPart);
  indexPart = TrimmedBlanks(indexPart);
  savePart = TrimmedBlanks(savePart);
  FileNames n;
  n.data = WithExtension(dataPart, kDataExtension);
  n.index = WithExtension(indexPart, kIndexExtension);
  n.dialog = WithExtension(dataPart, kDialogExtension);
  // Tested after trimming, so a save part of blanks alone also falls back to the data name.
  n.save = WithExtension(savePart.empty() ? dataPart : savePart, kSaveExtension);
  // Checked before *names is assigned, so a refusal leaves the caller's struct untouched.
  for (const Text* t : {&n.data, &n.index, &n.dialog, &n.save}) {
    if (t->size() > kMaxFileName) return kErrInvalidPath;
  }
  *names = std::move(n);
  return 0;
}

}  // namespace zev::isam
