// The user's own folder for the program's files on Windows: the database
// (when ZEVDIR is unset) and the use counts both live in %LOCALAPPDATA%\zev,
// the folder Windows gives each user for the data of programs that stay on
// one machine. (On Linux they are the XDG data and state directories.)
#ifndef ZEV_PLATFORM_DOS_USER_FOLDERS_H_
#define ZEV_PLATFORM_DOS_USER_FOLDERS_H_

#include "core/text.h"

namespace zev::platform {

// %LOCALAPPDATA%\zev as a host path, from LOCALAPPDATA's value: "C:/Users/
// me/AppData/Local/zev" for "C:\Users\me\AppData\Local\" ('\' and '/' both
// separate; a share "\\server\share\x" gives "//server/share/x/zev"). Empty
// when the value is not an absolute path (a drive letter, colon and
// separator, or a share).
Text WindowsUserFolder(const Text& localAppData);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_USER_FOLDERS_H_
