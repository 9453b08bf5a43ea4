/*
 * Asks the volume for the short form of a path and keeps its last component as UTF-8.
 */
#include "platform/win32/win32_testutil.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/win32_text.h"

namespace zev::platform {

Text ShortNameOf(const Text& path) {
  std::wstring wide;
  EXPECT_TRUE(ExtendedPath(path, &wide));
  std::wstring shortPath(1024, L'\0');
  DWORD n = GetShortPathNameW(wide.c_str(), shortPath.data(), 1024);
  EXPECT_GT(n, 0u) << path;
  shortPath.resize(n);
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
  return WideToUtf8(shortPath.substr(shortPath.rfind(L'\\') + 1));
}

}  // namespace zev::platform
