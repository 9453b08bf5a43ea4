// Display widths on Windows, where the C library has no wcwidth. Until the
// table generated from the Unicode data (shared with the Linux build's
// checks) replaces it, the widths of the ranges the pick list meets most:
// controls and surrogates unprintable, combining marks and zero-width
// characters 0, the East Asian wide blocks and emoji 2.
#include "platform/char_width.h"

#include <iterator>

namespace zev::platform {

namespace {

struct Range {
  uint32_t first;
  uint32_t last;
};

constexpr Range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                           {0x0610, 0x061A}, {0x064B, 0x065F}, {0x200B, 0x200F},
                           {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20F0},
                           {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};
constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                           {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                           {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                           {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                           {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

bool In(const Range* begin, const Range* end, uint32_t c) {
  for (const Range* r = begin; r != end; ++r) {
    if (c >= r->first && c <= r->last) return true;
  }
  return false;
}

}  // namespace

int CharacterColumns(uint32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return -1;
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return -1;
  if (In(std::begin(kZero), std::end(kZero), codePoint)) return 0;
  if (In(std::begin(kWide), std::end(kWide), codePoint)) return 2;
  return 1;
}

}  // namespace zev::platform
