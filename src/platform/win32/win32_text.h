// Texts between the program and the Win32 API: the program's texts are
// UTF-8 whatever the C runtime's locale, the API's are UTF-16. Host paths
// are the program's ("C:/dir/sub", '/' separators, as on every backend);
// the API is given their extended form ("\\?\C:\dir\sub"), so no path fails
// at 260 characters.
#ifndef ZEV_PLATFORM_WIN32_WIN32_TEXT_H_
#define ZEV_PLATFORM_WIN32_WIN32_TEXT_H_

#include <string>
#include <string_view>

#include "core/text.h"

namespace zev::platform {

// UTF-16 of UTF-8 `text`; false (with `*out` empty) when it is not UTF-8.
bool Utf8ToWide(std::string_view text, std::wstring* out);
// UTF-8 of UTF-16 `text`; an unpaired surrogate becomes U+FFFD.
Text WideToUtf8(std::wstring_view text);

// The extended form of the host path `path`: made absolute (from the
// process's current directory and drive when it is not), '/' turned into
// '\', "." and ".." applied, and "\\?\" (or "\\?\UNC\" for a share) put in
// front. False for a text that is not UTF-8 or names no path.
bool ExtendedPath(const Text& path, std::wstring* out);
// The host form of a path the API gave: the extended prefix taken off and
// '\' turned into '/' ("\\?\C:\a" and "C:\a" are both "C:/a"; a share is
// "//server/share/a").
Text HostPathOf(std::wstring_view path);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_WIN32_WIN32_TEXT_H_
