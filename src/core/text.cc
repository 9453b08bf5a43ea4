// The text helpers. Every operation is pure: it reads its arguments, returns a
// new text and never reports anything. Only ExpandPath asks for a current
// directory, through the callback its caller supplies.
#include "core/text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zev {

namespace {

// NUL, colon and backslash end a path component for NamePart, DirPart and
// EnsureTrailingBackslash.
bool IsPathDelimiter(char ch) { return ch == '\0' || ch == ':' || ch == '\\'; }

bool InSet(char ch, DelimiterSet d) { return d.find(ch) != DelimiterSet::npos; }

// Position (1-based) of the last path delimiter in `p`, or 0 if there is none.
size_t LastDelimiter(std::string_view p) {
  for (size_t i = p.size(); i > 0; --i) {
    if (IsPathDelimiter(p[i - 1])) return i;
  }
  return 0;
}

// The Soundex digit of an ASCII letter, or 0 for every character without one.
char SoundexDigit(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  switch (ch) {
    case 'B':
    case 'F':
    case 'P':
    case 'V':
      return '1';
    case 'C':
    case 'G':
    case 'J':
    case 'K':
    case 'Q':
    case 'S':
    case 'X':
    case 'Z':
      return '2';
    case 'D':
    case 'T':
      return '3';
    case 'L':
      return '4';
    case 'M':
    case 'N':
      return '5';
    case 'R':
      return '6';
    default:
      return 0;
  }
}

constexpr std::string_view kDriveLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A drive's current directory as the system reports it; a drive that cannot
// report one stands at its root.
Text CurrentDirectoryOrRoot(int drive, char letter, const CurrentDirectoryOf& currentOf) {
  Text dir = currentOf(drive);
  assert(drive != 0 || !dir.empty());
  if (dir.empty() && letter != 0) {
    dir = Text(1, letter) + ":\\";
  }
  return dir;
}

// The directory followed by a backslash unless it already ends in a path
// delimiter. Not cut: ExpandPath keeps the paths it joins whole, so that a
// caller never acts on a shortened path (it checks the length itself).
Text WithTrailingBackslash(Text dir) {
  if (!dir.empty() && !IsPathDelimiter(dir.back())) dir += '\\';
  return dir;
}

}  // namespace

Text CutText(std::string_view s, size_t max) { return Text(s.substr(0, std::min(s.size(), max))); }

CaseMapTable CaseMapTable::BuiltIn() {
  // Images of characters 128 to 165 in code page 437: accented small letters
  // map to the plain capital even where the code page has an accented one.
  return CaseMapTable{{
      128, 154, 69,  65,  142, 65,  143, 128,  // 128-135
      69,  69,  69,  73,  73,  73,  142, 143,  // 136-143
      144, 146, 146, 79,  153, 79,  85,  85,   // 144-151
      89,  153, 154, 155, 156, 157, 158, 159,  // 152-159
      65,  73,  79,  85,  165, 165,            // 160-165
  }};
}

Text DecimalText(int32_t v) { return std::to_string(v); }

Text RightJustify(std::string_view s, unsigned width) {
  if (s.size() >= width) return Text(s);
  return CutText(Text(width - s.size(), ' ') + Text(s));
}

Text TrimBlanks(std::string_view s) {
  auto isBlank = [](char ch) { return static_cast<uint8_t>(ch) <= 32; };
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return Text(s);
}

size_t SharedPrefixLength(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t n = 0;
  for (; n + 8 <= most; n += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a.data() + n, 8);
    std::memcpy(&y, b.data() + n, 8);
    if (x != y) break;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

std::vector<std::string_view> SplitWords(std::string_view s, DelimiterSet d) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of(d, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

unsigned CountWords(std::string_view s, DelimiterSet d) {
  unsigned count = 0;
  bool inWord = false;
  for (char ch : s) {
    if (InSet(ch, d)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

Text NthWord(unsigned n, std::string_view s, DelimiterSet d) {
  if (n == 0) return Text();
  unsigned count = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (InSet(s[i], d)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s.size() && !InSet(s[end], d)) ++end;
    if (++count == n) return Text(s.substr(i, end - i));
    i = end;
  }
  return Text();
}

Text NamePart(std::string_view p) { return CutText(p.substr(LastDelimiter(p)), kMaxNamePart); }

Text DirPart(std::string_view p) {
  size_t i = LastDelimiter(p);
  if (i == 0) return Text();
  if (i == 1) return Text(p.substr(0, 1));
  if (p[i - 1] == '\\' && p[i - 2] != ':') return Text(p.substr(0, i - 1));
  return Text(p.substr(0, i));
}

Text EnsureTrailingBackslash(std::string_view p) {
  if (p.empty() || IsPathDelimiter(p.back())) return Text(p);
  return CutText(Text(p) + '\\');
}

Text ExpandPath(std::string_view p, const CurrentDirectoryOf& currentOf, const CaseMapTable& map) {
  assert(currentOf);
  size_t colon = p.find(':');
  if (colon != std::string_view::npos) {
    if (colon + 1 < p.size() && p[colon + 1] == '\\') return Text(p);
    // Drive-relative: the drive is the first character, wherever the colon is.
    uint8_t letter = UpperChar(static_cast<uint8_t>(p[0]), map);
    size_t index = kDriveLetters.find(static_cast<char>(letter));
    int drive = index == std::string_view::npos ? 0 : static_cast<int>(index) + 1;
    char rootLetter = drive == 0 ? '\0' : static_cast<char>(letter);
    return WithTrailingBackslash(CurrentDirectoryOrRoot(drive, rootLetter, currentOf)) +
           Text(p.substr(colon + 1));
  }
  Text current = currentOf(0);
  assert(!current.empty());
  if (!p.empty() && p[0] == '\\') return current.substr(0, 2) + Text(p);
  return WithTrailingBackslash(current) + Text(p);
}

uint8_t UpperChar(uint8_t ch, const CaseMapTable& map) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  if (ch >= 128 && ch <= 165) return map.image[ch - 128];
  return ch;
}

Text UpperSingleByteText(std::string_view s, const CaseMapTable& map) {
  Text out(s);
  for (char& ch : out) ch = static_cast<char>(UpperChar(static_cast<uint8_t>(ch), map));
  return out;
}

namespace {

// The length (2 to 4) of the well-formed UTF-8 sequence at the start of `s`
// and its code point; 0 when it is none (ASCII, invalid or cut short).
size_t MultiByteCharacter(std::string_view s, uint32_t* codePoint) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.empty() || b(0) < 0xC2 || b(0) > 0xF4) return 0;
  size_t n = b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
  if (s.size() < n) return 0;
  uint32_t cp = b(0) & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not well formed.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *codePoint = cp;
  return n;
}

// The UTF-8 bytes of `cp` (at most U+10FFFF) into `out`; their number.
size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

Text UpperText(std::string_view s, const CaseMapTable& map) {
  if (map.wideUpper == nullptr) return UpperSingleByteText(s, map);
  Text out(s);
  for (size_t i = 0; i < out.size();) {
    uint32_t cp = 0;
    size_t n = MultiByteCharacter(std::string_view(out).substr(i), &cp);
    if (n == 0) {
      out[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(out[i]), map));
      ++i;
      continue;
    }
    uint32_t upper = map.wideUpper(cp);
    char bytes[4];
    if (upper != cp && upper <= 0x10FFFF && !(upper >= 0xD800 && upper <= 0xDFFF) &&
        EncodeUtf8(upper, bytes) == n) {
      out.replace(i, n, bytes, n);
    }
    i += n;
  }
  return out;
}

Text SoundexCode(std::string_view s, const CaseMapTable& map) {
  Text code = "0000";
  if (s.empty()) return code;
  code[0] = static_cast<char>(UpperChar(static_cast<uint8_t>(s[0]), map));
  // The remembered code starts as the first character itself, not its digit,
  // so the first letter's own digit does not suppress an equal one after it.
  char remembered = code[0];
  size_t filled = 1;
  for (size_t i = 1; i < s.size() && filled < 4; ++i) {
    char digit = SoundexDigit(static_cast<uint8_t>(s[i]));
    if (digit == 0 || digit == remembered) continue;
    code[filled++] = digit;
    remembered = digit;
  }
  return code;
}

}  // namespace zev
