// Display widths on Windows, where the C library has no wcwidth: the table
// generated from the C library's widths on Linux (platform/char_width_table).
#include "platform/char_width.h"
#include "platform/char_width_table.h"

namespace zev::platform {

int CharacterColumns(uint32_t codePoint) { return TableCharacterColumns(codePoint); }

}  // namespace zev::platform
