// The program's own characters of code page 437 (the progress square, the
// pick list's frame and scroll bar): their codes and how a terminal shows
// them. One table serves the console and the pick list, so a code and its
// two display forms are written down once.
#ifndef ZEV_PLATFORM_DOS_GLYPHS_H_
#define ZEV_PLATFORM_DOS_GLYPHS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace zev::platform {

// In the order of kGlyphForms.
enum class Glyph : uint8_t {
  kSquare,
  kFrameTopLeft,
  kFrameTopRight,
  kFrameBottomLeft,
  kFrameBottomRight,
  kFrameHorizontal,
  kFrameVertical,
  kArrowUp,
  kArrowDown,
  kScrollTrack,
  kScrollThumb,
};

struct GlyphForm {
  uint8_t code;         // in code page 437
  const char* unicode;  // as UTF-8, in a UTF-8 locale
  const char* ascii;    // the stand-in everywhere else
};

inline constexpr GlyphForm kGlyphForms[] = {
    {0xFE, "\u25A0", "*"},  // ■ before progress lines
    {0xD5, "\u2552", "+"},  // ╒
    {0xB8, "\u2555", "+"},  // ╕
    {0xD4, "\u2558", "+"},  // ╘
    {0xBE, "\u255B", "+"},  // ╛
    {0xCD, "\u2550", "="},  // ═
    {0xB3, "\u2502", "|"},  // │
    {0x18, "\u2191", "^"},  // ↑
    {0x19, "\u2193", "v"},  // ↓
    {0xB0, "\u2591", ":"},  // ░
    {0xB2, "\u2593", "#"},  // ▓
};

static_assert(std::size(kGlyphForms) == static_cast<size_t>(Glyph::kScrollThumb) + 1);

constexpr uint8_t GlyphCode(Glyph g) { return kGlyphForms[static_cast<size_t>(g)].code; }

// The glyph whose code-page-437 code is `code`; none for every other byte.
constexpr std::optional<Glyph> GlyphOfCode(uint8_t code) {
  for (size_t i = 0; i < std::size(kGlyphForms); ++i) {
    if (kGlyphForms[i].code == code) return static_cast<Glyph>(i);
  }
  return std::nullopt;
}

// The display form of a glyph: Unicode as UTF-8, or its ASCII stand-in.
constexpr std::string_view GlyphText(Glyph g, bool utf8) {
  const GlyphForm& form = kGlyphForms[static_cast<size_t>(g)];
  return utf8 ? form.unicode : form.ascii;
}

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_GLYPHS_H_
