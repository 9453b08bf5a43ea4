// The widths the console and the pick list measure with are the C library's,
// for every code point: what ncursesw draws in a UTF-8 locale.
#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <string>

#include "platform/char_width.h"
#include "platform/dos/console.h"

namespace zev::platform {
namespace {

// Encodes one code point by hand, its range choosing one to four bytes: 0x4E2D takes three, 0xE4
// 0xB8 0xAD. Neither surrogates nor values above 0x10FFFF are rejected, so the caller has to leave
// them out.
std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(CharWidthTest, TheKnownWidths) {
  // No locale is set up here, so CharacterColumns has to find a UTF-8 one by itself. The last
  // entry lies just past the final code point and gets -1 before wcwidth is asked.
  const struct {
    uint32_t codePoint;
    int columns;
  } cases[] = {
      {'A', 1},    {0x1F, -1},   {0x7F, -1},     {0x9B, -1},     {0xE9, 1},    {0x0301, 0},
      {0x200B, 0}, {0x4E2D, 2},  {0xFF21, 2},    {0x1F600, 2},   {0x1F680, 2}, {0x2705, 2},
      {0x231A, 2}, {0x0378, -1}, {0x10FFFF, -1}, {0x110000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharacterColumns(c.codePoint), c.columns) << std::hex << c.codePoint;
  }
}

// Every valid code point: the console keeps it and counts wcwidth's columns,
// or shows '?' for one wcwidth calls unprintable.
TEST(CharWidthTest, TheConsoleMeasuresAndShowsAsTheCLibraryForEveryCodePoint) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  // The direct wcwidth calls below answer for the thread's locale, so it has to be the UTF-8 one
  // for the whole loop.
  const locale_t was = uselocale(utf8);
  int disagreements = 0;
  // Ten disagreements end the loop, so a general mismatch doesn't print a failure for each of a
  // million code points.
  for (uint32_t cp = 0x20; cp <= 0x10FFFF && disagreements < 10; ++cp) {
    // Surrogates have no valid UTF-8 form, though Utf8Of would produce three bytes for them.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const int expected = wcwidth(static_cast<wchar_t>(cp));
    const std::string bytes = Utf8Of(cp);
    const Text shown = SanitisedText(bytes, true);
    // DEL and 0x80 to 0x9F must show as '?' whatever wcwidth says. The cast to size_t is reached
    // only when expected is not negative; -1 would turn into a huge count.
    const bool agrees =
        cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || expected < 0
            ? shown == "?" && DisplayColumns(shown, true) == 1
            : shown == bytes && DisplayColumns(shown, true) == static_cast<size_t>(expected);
    if (!agrees) {
      ++disagreements;
      ADD_FAILURE() << std::hex << "U+" << cp << ": wcwidth " << std::dec << expected
                    << ", shown as \"" << shown << "\", " << DisplayColumns(shown, true)
                    << " columns";
    }
  }
  // The thread has to leave the locale before it is freed.
  uselocale(was);
  freelocale(utf8);
}

}  // namespace
}  // namespace zev::platform
