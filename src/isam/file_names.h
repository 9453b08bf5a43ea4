// How the store names its files from the path a caller gives: a ';' splits
// the data file's name from the index file's (and a second ';' the save
// file's); each name gets its extension replaced or added. Only leading and
// trailing blanks are dropped, and a name longer than 255 characters is
// refused (9900) instead of being cut, so no path silently names another file.
#ifndef ZEV_ISAM_FILE_NAMES_H_
#define ZEV_ISAM_FILE_NAMES_H_

#include <string_view>

#include "core/dos_limits.h"
#include "core/text.h"

namespace zev::isam {

inline constexpr size_t kMaxFileName = kLongPathLimit;

// The extensions of the store's files.
inline constexpr char kDataExtension[] = "DAT";
inline constexpr char kIndexExtension[] = "IX";
inline constexpr char kDialogExtension[] = "DIA";
inline constexpr char kSaveExtension[] = "SAV";
// The data file's name while the reorganisation writes its new data file.
inline constexpr char kNewDataExtension[] = "NEW";
// The data file's name for the message file of a rebuilt index.
inline constexpr char kMessageExtension[] = "MSG";

struct FileNames {
  Text data;    // extension DAT
  Text index;   // extension IX
  Text dialog;  // the data file's name with extension DIA
  Text save;    // extension SAV; the data file's name unless a third part names it
};

// `name` with its extension replaced by `extension`, or `extension` added. The
// extension starts at the first '.' of the last path component ('\' and '/'
// both separate components).
Text WithExtension(std::string_view name, std::string_view extension);

// The directory holding the file `name`: the name up to its last separator,
// which is kept when it follows a drive or begins the name ("C:\\", "/");
// empty for a name without a separator.
Text DirectoryOf(std::string_view name);

// Forms the four names from `path`. Returns 0, or 9900 when a name would be
// longer than 255 characters.
[[nodiscard]] int16_t FormFileNames(std::string_view path, FileNames* names);

}  // namespace zev::isam

#endif  // ZEV_ISAM_FILE_NAMES_H_
