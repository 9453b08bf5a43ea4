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

namespace zev {

using Text = std::string;

inline constexpr size_t kMaxText = 255;

// Cuts `s` to at most `max` characters.
Text CutText(std::string_view s, size_t max = kMaxText);

// The upper-case image of each character 128 to 165 (entry 0 is character 128).
struct CaseMapTable {
  std::array<uint8_t, 38> image;
  // The built-in images for code page 437.
  static CaseMapTable BuiltIn();
};

// A set of delimiter characters for CountWords and NthWord.
using DelimiterSet = std::string_view;

Text DecimalText(int32_t v);
Text RightJustify(std::string_view s, unsigned width);
Text TrimBlanks(std::string_view s);
unsigned CountWords(std::string_view s, DelimiterSet d);
Text NthWord(unsigned n, std::string_view s, DelimiterSet d);
Text NamePart(std::string_view p);
Text DirPart(std::string_view p);
Text EnsureTrailingBackslash(std::string_view p);

// The current directory of a drive (0 = current drive, 1 = A), as the system
// reports it (X:\ or X:\DIR), or empty when it cannot report it.
using CurrentDirectoryOf = std::function<Text(int drive)>;

// REQUIRES: `currentOf` answers for drive 0 (the current drive).
Text ExpandPath(std::string_view p, const CurrentDirectoryOf& currentOf,
                const CaseMapTable& map);

uint8_t UpperChar(uint8_t ch, const CaseMapTable& map);
Text UpperText(std::string_view s, const CaseMapTable& map);
Text SoundexCode(std::string_view s, const CaseMapTable& map);

}  // namespace zev

#endif  // ZEV_CORE_TEXT_H_
