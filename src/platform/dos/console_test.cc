// What reaches the terminal: the program's own characters in the locale's
// form, names never as controls, and cuts to display columns.
#include "platform/dos/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

TEST(ConsoleTest, NameBytesAreShownSafely) {
  struct Case {
    const char* bytes;
    bool utf8;
    bool eightBit;
    const char* shown;
  } cases[] = {
      {"plain name", true, false, "plain name"},
      {"a\x1b[2Jb", true, false, "a?[2Jb"},  // C0 (ESC) never reaches the terminal
      {"del\x7f", true, false, "del?"},
      {"c1\xc2\x9b"
       "x",
       true, false, "c1?x"},                        // C1 as a UTF-8 character
      {"caf\xc3\xa9", true, false, "caf\xc3\xa9"},  // valid UTF-8 passes
      {"bad\xe9!", true, false, "bad?!"},           // Latin-1 byte in a UTF-8 locale
      {"\xc0\xaf", true, false, "??"},              // overlong form
      {"\xed\xa0\x80", true, false, "???"},         // surrogate
      {"\xe2\x82", true, false, "??"},              // cut character
      {"\xf0\x9f\x93\x81", true, false, "\xf0\x9f\x93\x81"},
      {"caf\xe9", false, true, "caf\xe9"},       // ISO 8859: bytes 160-255 are letters
      {"caf\xe9\x9b", false, true, "caf\xe9?"},  // C1 byte
      {"caf\xe9", false, false, "caf?"},         // ASCII locale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitisedText(c.bytes, c.utf8, c.eightBit), c.shown) << c.bytes;
  }
}

TEST(ConsoleTest, OwnCharactersAreUnicodeInUtf8AndAsciiOtherwise) {
  struct Case {
    Glyph glyph;
    uint8_t code;
    const char* unicode;
    const char* ascii;
  } cases[] = {
      {Glyph::kSquare, 0xFE, "\xe2\x96\xa0", "*"},
      {Glyph::kFrameTopLeft, 0xD5, "\xe2\x95\x92", "+"},
      {Glyph::kFrameTopRight, 0xB8, "\xe2\x95\x95", "+"},
      {Glyph::kFrameBottomLeft, 0xD4, "\xe2\x95\x98", "+"},
      {Glyph::kFrameBottomRight, 0xBE, "\xe2\x95\x9b", "+"},
      {Glyph::kFrameHorizontal, 0xCD, "\xe2\x95\x90", "="},
      {Glyph::kFrameVertical, 0xB3, "\xe2\x94\x82", "|"},
      {Glyph::kArrowUp, 0x18, "\xe2\x86\x91", "^"},
      {Glyph::kArrowDown, 0x19, "\xe2\x86\x93", "v"},
      {Glyph::kScrollTrack, 0xB0, "\xe2\x96\x91", ":"},
      {Glyph::kScrollThumb, 0xB2, "\xe2\x96\x93", "#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphText(c.glyph, true), c.unicode);
    EXPECT_EQ(GlyphText(c.glyph, false), c.ascii);
    EXPECT_EQ(GlyphCode(c.glyph), c.code);
    EXPECT_EQ(GlyphOfCode(c.code), c.glyph) << int{c.code};
  }
  // Every other byte is shown as itself (made safe), not as a glyph.
  for (int code = 0; code < 256; ++code) {
    const bool own = std::any_of(std::begin(cases), std::end(cases),
                                 [code](const Case& c) { return c.code == code; });
    if (!own) {
      EXPECT_EQ(GlyphOfCode(static_cast<uint8_t>(code)), std::nullopt) << code;
    }
  }
}

TEST(ConsoleTest, MessageLinesGoToStandardOutputWithLfEnds) {
  for (bool utf8 : {true, false}) {
    MemoryHost host;
    LocaleFacts locale;
    locale.utf8 = utf8;
    host.SetLocale(locale);
    Console console(host);
    console.Write("\xfe Accessing drive C ");
    console.WriteLine("     12 direcories found");
    console.WriteLine("");
    console.WriteLine("Unable to ChDir: C:\\evil\x1b]0;x\x07name\r\n");
    console.WriteErrorLine("bad \x1b name");
    Text square = utf8 ? "\xe2\x96\xa0" : "*";
    EXPECT_EQ(host.Stdout(), square +
                                 " Accessing drive C      12 direcories found\n\n"
                                 "Unable to ChDir: C:\\evil?]0;x?name??\n");
    EXPECT_EQ(host.Stderr(), "bad ? name\n");
  }
}

TEST(ConsoleTest, CutsToDisplayColumnsNeverInsideACharacter) {
  struct Case {
    const char* shown;
    size_t columns;
    bool utf8;
    const char* cut;
    size_t width;
  } cases[] = {
      {"abcdef", 4, true, "abcd", 4},
      {"ab\xc3\xa9\xc3\xa9", 3, true, "ab\xc3\xa9", 3},
      {"a\xe4\xb8\xad\xe6\x96\x87", 2, true, "a", 1},  // a wide character does not fit in 1
      {"a\xe4\xb8\xad\xe6\x96\x87", 3, true, "a\xe4\xb8\xad", 3},
      {"e\xcc\x81x", 1, true, "e\xcc\x81", 1},  // a combining mark takes no column
      {"ab\xe9", 2, false, "ab", 2},
      {"short", 77, true, "short", 5},
  };
  for (const Case& c : cases) {
    Text cut = CutToColumns(c.shown, c.columns, c.utf8);
    EXPECT_EQ(cut, c.cut) << c.shown;
    EXPECT_EQ(DisplayColumns(cut, c.utf8), c.width) << c.shown;
  }
}

TEST(ConsoleTest, KeepsTheEndInDisplayColumnsNeverInsideACharacter) {
  struct Case {
    const char* shown;
    size_t columns;
    bool utf8;
    const char* end;
  } cases[] = {
      {"abcdef", 4, true, "cdef"},
      {"\xc3\xa9\xc3\xa9"
       "ab",
       3, true,
       "\xc3\xa9"
       "ab"},
      {"\xe4\xb8\xad\xe6\x96\x87", 3, true, "\xe6\x96\x87"},  // half a wide one is not shown
      {"xe\xcc\x81", 1, true, "e\xcc\x81"},                   // the mark stays with its letter
      {"x\xcc\x81", 0, true, ""},                             // nor stands alone
      {"ab\xe9", 2, false, "b\xe9"},
      {"short", 77, true, "short"},
      {"", 3, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndInColumns(c.shown, c.columns, c.utf8), c.end) << c.shown << " in " << c.columns;
  }
}

}  // namespace
}  // namespace zev::platform
