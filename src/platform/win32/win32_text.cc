/*
 * Converts texts between UTF-8 and UTF-16 and host paths to and from the extended form. Both
 * converters call the API twice, first to measure and then to fill a buffer of that size.
 * ExtendedPath builds on Utf8ToWide, and HostPathOf goes the other way and ends in WideToUtf8.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <vector>

namespace zev::platform {

bool Utf8ToWide(std::string_view text, std::wstring* out) {
  out->clear();
  // The API reports failure for a length of 0, which would make an empty text look like bad UTF-8.
  if (text.empty()) return true;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      out->data(), n);
  return true;
}

Text WideToUtf8(std::wstring_view text) {
  if (text.empty()) return Text();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return Text();
  Text out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

bool ExtendedPath(const Text& path, std::wstring* out) {
  out->clear();
  std::wstring wide;
  if (path.empty() || !Utf8ToWide(path, &wide)) return false;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  constexpr std::wstring_view kExtended = L"\\\\?\\";
  if (std::wstring_view(wide).substr(0, kExtended.size()) == kExtended) {
    *out = std::move(wide);
    return true;
  }
  // The full form: relative paths, "." and ".." resolved as the API would
  // resolve the plain path (GetFullPathNameW has no 260-character limit).
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // The measuring call counts the terminating null and the filling call does not: for "C:\a" they
  // give 5, then 4. An n that is not below the buffer size means the path did not fit.
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    *out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *out = std::wstring(kExtended) + full;
  }
  return true;
}

Text HostPathOf(std::wstring_view path) {
  std::wstring plain;
  // Tested before the shorter prefix, which a share's path also begins with: "\\?\UNC\srv\s" would
  // otherwise become "UNC/srv/s" instead of "//srv/s".
  if (path.substr(0, 8) == L"\\\\?\\UNC\\") {
    plain = L"\\\\" + std::wstring(path.substr(8));
  } else if (path.substr(0, 4) == L"\\\\?\\") {
    plain = std::wstring(path.substr(4));
  } else {
    plain = std::wstring(path);
  }
  for (wchar_t& c : plain) {
    if (c == L'\\') c = L'/';
  }
  // A drive's root keeps its separator ("C:/"); nothing else ends in one.
  while (plain.size() > 3 && plain.back() == L'/') plain.pop_back();
  return WideToUtf8(plain);
}

}  // namespace zev::platform
