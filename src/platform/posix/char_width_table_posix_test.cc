// The generated width table (the Windows build's widths) says what the C
// library's wcwidth says in C.UTF-8, for every code point. When the C
// library's Unicode data changes, this fails until the table is generated
// again (tools/generate_char_width_table.py).
#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include "platform/char_width.h"
#include "platform/char_width_table.h"

namespace zev::platform {
namespace {

TEST(CharWidthTableTest, AgreesWithWcwidthForEveryCodePoint) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t was = uselocale(utf8);
  int disagreements = 0;
  for (uint32_t cp = 0x80; cp <= 0x10FFFF && disagreements < 10; ++cp) {
    const int expected = wcwidth(static_cast<wchar_t>(cp));
    if (TableCharacterColumns(cp) != expected) {
      ++disagreements;
      ADD_FAILURE() << std::hex << "U+" << cp << ": wcwidth " << std::dec << expected
                    << ", the table " << TableCharacterColumns(cp);
    }
  }
  uselocale(was);
  freelocale(utf8);
}

// Below U+0080 and beyond U+10FFFF the table answers as the POSIX backend
// does (wcwidth calls NUL 0 wide; both call it unprintable).
TEST(CharWidthTableTest, AnswersAsThePosixBackendOutsideTheTable) {
  for (uint32_t cp = 0; cp < 0x80; ++cp) {
    EXPECT_EQ(TableCharacterColumns(cp), CharacterColumns(cp)) << cp;
  }
  for (uint32_t cp : {0x110000U, 0x7FFFFFFFU, 0xFFFFFFFFU}) {
    EXPECT_EQ(TableCharacterColumns(cp), -1) << cp;
    EXPECT_EQ(CharacterColumns(cp), -1) << cp;
  }
}

}  // namespace
}  // namespace zev::platform
