// Display widths of characters, the one place the program takes them from:
// the pick list fits its rows with them and the console decides with them
// what it can show, so both agree with what the terminal library draws.
#ifndef ZEV_PLATFORM_CHAR_WIDTH_H_
#define ZEV_PLATFORM_CHAR_WIDTH_H_

#include <cstdint>

namespace zev::platform {

// The terminal columns the Unicode code point `codePoint` takes: 0 for
// combining marks and zero-width characters, 2 for East Asian wide and
// full-width characters and emoji, 1 for the rest; -1 for one the C library
// calls unprintable (controls, unassigned code points, surrogates), which is
// shown as '?'. These are the C library's widths (wcwidth in a UTF-8 locale,
// as ncursesw draws), whatever locale the process runs in. A build without
// wcwidth (Windows) supplies a table generated from the same data instead.
int CharacterColumns(uint32_t codePoint);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_CHAR_WIDTH_H_
