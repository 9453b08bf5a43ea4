// Text helpers used by every layer: numbers as text, trimming and padding,
// words of a path, path parts, upper-casing with the code page's accented
// letters, and the phonetic code of CD's near matches.
// Texts are byte strings of at most 255 characters (the DOS length-prefixed
// string); every helper returns a new text and cuts results to 255.
#ifndef ZEV_CORE_TEXT_H_
#define ZEV_CORE_TEXT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

using Text = std::string;

inline constexpr size_t kMaxText = 255;
// NamePart never returns more than this many characters.
inline constexpr size_t kMaxNamePart = 64;

// Cuts `s` to at most `max` characters.
Text CutText(std::string_view s, size_t max = kMaxText);

// The upper-case form of one Unicode code point in the current locale
// (towupper), for UpperText in a UTF-8 locale.
using WideUpperFunction = uint32_t (*)(uint32_t codePoint);

// The upper-case image of each character 128 to 165 (entry 0 is character
// 128), and in a UTF-8 locale the case map of its multi-byte letters.
struct CaseMapTable {
  std::array<uint8_t, 38> image;
  // Set in a UTF-8 locale only.
  WideUpperFunction wideUpper = nullptr;
  // The built-in images for code page 437.
  static CaseMapTable BuiltIn();
};

// A set of delimiter characters for CountWords and NthWord.
using DelimiterSet = std::string_view;

// The shortest decimal form of `v`, with "-" for negative values.
Text DecimalText(int32_t v);
// `s` with blanks before it up to `width` characters; a longer `s` is kept whole.
Text RightJustify(std::string_view s, unsigned width);
// `s` without the characters of code 32 or less at either end.
Text TrimBlanks(std::string_view s);

// How many bytes `a` and `b` have in common at their start (compared eight
// at a time: neighbouring paths in sorted order share most of theirs).
size_t SharedPrefixLength(std::string_view a, std::string_view b);
// The number of maximal runs of characters not in `d`.
unsigned CountWords(std::string_view s, DelimiterSet d);
// The maximal runs of characters not in `d`, in order, as views into `s`
// (the words CountWords counts). Not cut to 255: paths and table lines are
// split with it.
std::vector<std::string_view> SplitWords(std::string_view s, DelimiterSet d);
// The n-th such run (counting from 1); empty for 0 or beyond the count.
Text NthWord(unsigned n, std::string_view s, DelimiterSet d);
// The last component of a path (after the last NUL, ":" or "\"), at most 64.
Text NamePart(std::string_view p);
// The path without its last component; a drive root keeps its backslash.
Text DirPart(std::string_view p);
// `p` followed by "\\" unless it is empty or ends in NUL, ":" or "\\".
Text EnsureTrailingBackslash(std::string_view p);

// The current directory of a drive (0 = current drive, 1 = A), as the system
// reports it (X:\ or X:\DIR), or empty when it cannot report it.
using CurrentDirectoryOf = std::function<Text(int drive)>;

// `p` made absolute against the current directory of its drive. The current
// directory and the rest of `p` are kept whole (never cut), so that a caller
// checks the length of the result instead of acting on a shortened path.
// REQUIRES: `currentOf` answers for drive 0 (the current drive).
Text ExpandPath(std::string_view p, const CurrentDirectoryOf& currentOf, const CaseMapTable& map);

// a-z become A-Z; 128 to 165 become their image in `map`; all else is kept.
uint8_t UpperChar(uint8_t ch, const CaseMapTable& map);
// The upper-case text for matching: UpperChar of every single byte and, when
// `map` has a wideUpper (a UTF-8 locale), each well-formed multi-byte
// character replaced by its upper-case form when that has the same number of
// bytes (u-umlaut to U-umlaut, ya to YA); other sequences and invalid bytes stay,
// so the text never changes length. Used by CD's tests, the pick list's
// search and the case-blind step of resolving a path component only.
Text UpperText(std::string_view s, const CaseMapTable& map);
// UpperChar of every byte: for texts that become keys, stored paths or
// names, which must not depend on the locale.
Text UpperSingleByteText(std::string_view s, const CaseMapTable& map);
// The four-character phonetic code of CD's sound-alike matching.
Text SoundexCode(std::string_view s, const CaseMapTable& map);

}  // namespace zev

#endif  // ZEV_CORE_TEXT_H_
