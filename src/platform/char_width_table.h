// The display widths of wcwidth as a table compiled into the program
// (char_width_table.cc, generated on Linux from the C library by
// tools/generate_char_width_table.py), for a build whose C library has no
// wcwidth: the Windows backend's CharacterColumns is this table. The Linux
// tests check it against wcwidth for every code point.
#ifndef ZEV_PLATFORM_CHAR_WIDTH_TABLE_H_
#define ZEV_PLATFORM_CHAR_WIDTH_TABLE_H_

#include <cstdint>

namespace zev::platform {

// What CharacterColumns answers (platform/char_width.h), whatever the
// process's locale: ASCII controls and DEL -1, other ASCII 1, beyond
// U+10FFFF -1, the rest as wcwidth in C.UTF-8.
int TableCharacterColumns(uint32_t codePoint);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_CHAR_WIDTH_TABLE_H_
