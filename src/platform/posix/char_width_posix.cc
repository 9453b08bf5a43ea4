// Character widths from the C library: wcwidth, in the process's locale when
// it is a UTF-8 one (the locale ncursesw draws in), else in C.UTF-8, so that
// a run or a test in another locale measures as a UTF-8 terminal shows.
#include <langinfo.h>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX's, not C++'s
#include <wchar.h>   // NOLINT(modernize-deprecated-headers): so is wcwidth

#include <cstring>

#include "platform/char_width.h"

namespace zev::platform {

namespace {

// The C library's UTF-8 locale for the character type; a null locale_t when
// the system has none.
locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8;
}

bool CurrentLocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

int CharacterColumns(uint32_t codePoint) {
  // ASCII needs no table: a control is unprintable, the rest one column.
  if (codePoint < 0x80) return codePoint >= 0x20 && codePoint != 0x7F ? 1 : -1;
  if (codePoint > 0x10FFFF) return -1;
  const wchar_t wide = static_cast<wchar_t>(codePoint);
  if (CurrentLocaleIsUtf8() || Utf8Locale() == nullptr) return wcwidth(wide);
  // The thread's locale for this call only.
  const locale_t was = uselocale(Utf8Locale());
  const int columns = wcwidth(wide);
  uselocale(was);
  return columns;
}

}  // namespace zev::platform
