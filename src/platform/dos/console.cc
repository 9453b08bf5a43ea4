#include "platform/dos/console.h"

#include <algorithm>
#include <vector>

#include "core/termination.h"
#include "platform/char_width.h"

namespace zev::platform {

namespace {

// The length of the valid UTF-8 character at the start of `s` and its code
// point, or 0 when the bytes there are not one (overlong forms, surrogates and
// values above U+10FFFF included).
size_t Utf8Character(std::string_view s, uint32_t* codePoint) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t first = byte(0);
  size_t length;
  uint32_t value;
  if (first < 0x80) {
    *codePoint = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    value = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    value = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    value = first & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

bool IsControl(uint32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
}

// Terminal columns of a code point of sanitised text; one the C library
// calls unprintable has been made '?' by SanitisedText (and counts as it).
size_t Columns(uint32_t cp) {
  const int columns = CharacterColumns(cp);
  return columns < 0 ? 1 : static_cast<size_t>(columns);
}

}  // namespace

Text SanitisedText(std::string_view bytes, bool utf8, bool eightBit) {
  Text out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (utf8) {
      uint32_t codePoint = 0;
      size_t length = Utf8Character(bytes.substr(i), &codePoint);
      // A character the C library cannot show (an unassigned one, say) is
      // '?' too: the terminal library would draw it some other width.
      if (length == 0 || IsControl(codePoint) || CharacterColumns(codePoint) < 0) {
        out += '?';
        i += length == 0 ? 1 : length;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
      continue;
    }
    auto ch = static_cast<uint8_t>(bytes[i++]);
    out += IsControl(ch) || (ch >= 0xA0 && !eightBit) ? '?' : static_cast<char>(ch);
  }
  return out;
}

size_t DisplayColumns(std::string_view shown, bool utf8) {
  if (!utf8) return shown.size();
  size_t columns = 0;
  for (size_t i = 0; i < shown.size();) {
    uint32_t codePoint = '?';
    size_t length = Utf8Character(shown.substr(i), &codePoint);
    columns += length == 0 ? 1 : Columns(codePoint);
    i += length == 0 ? 1 : length;
  }
  return columns;
}

Text CutToColumns(std::string_view shown, size_t columns, bool utf8) {
  if (!utf8) return Text(shown.substr(0, std::min(columns, shown.size())));
  size_t used = 0;
  size_t i = 0;
  while (i < shown.size()) {
    uint32_t codePoint = '?';
    size_t length = Utf8Character(shown.substr(i), &codePoint);
    size_t width = length == 0 ? 1 : Columns(codePoint);
    if (length == 0) length = 1;
    if (used + width > columns) break;
    used += width;
    i += length;
  }
  return Text(shown.substr(0, i));
}

Text EndInColumns(std::string_view shown, size_t columns, bool utf8) {
  if (!utf8) return Text(shown.substr(shown.size() - std::min(columns, shown.size())));
  // Where each character starts and how wide it is, read from the front:
  // UTF-8 cannot be split reliably from the back.
  struct Character {
    size_t start;
    size_t width;
  };
  std::vector<Character> characters;
  for (size_t i = 0; i < shown.size();) {
    uint32_t codePoint = '?';
    size_t length = Utf8Character(shown.substr(i), &codePoint);
    characters.push_back(Character{i, length == 0 ? 1 : Columns(codePoint)});
    i += length == 0 ? 1 : length;
  }
  size_t used = 0;
  size_t first = characters.size();
  while (first > 0 && used + characters[first - 1].width <= columns) {
    used += characters[--first].width;
  }
  while (first < characters.size() && characters[first].width == 0) ++first;
  return first == characters.size() ? Text() : Text(shown.substr(characters[first].start));
}

Console::Console(Host& host) : host_(host) {
  LocaleFacts locale = host.Locale();
  utf8_ = locale.utf8;
  eightBit_ = !utf8_ && locale.eightBit;
}

Text Console::Displayed(std::string_view text) const {
  Text out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || static_cast<uint8_t>(text[i]) == GlyphCode(Glyph::kSquare)) {
      out += Shown(text.substr(start, i - start));
      if (i < text.size()) out += GlyphText(Glyph::kSquare, utf8_);
      start = i + 1;
    }
  }
  return out;
}

void Console::Send(std::string_view bytes) {
  if (silent_) return;
  if (toStderr_ || stdoutFailed_) {
    host_.WriteStderr(bytes);
    return;
  }
  const StreamWrite written = host_.WriteStdout(bytes);
  if (written.ok) return;
  stdoutFailed_ = true;
  if (ending_) {
    // The closing lines still reach the user.
    host_.WriteStderr(bytes);
    return;
  }
  TerminateWithMessage(kStdoutFailedLine + written.reason);
}

void Console::Write(std::string_view text) { Send(Displayed(text)); }

// The line and its end in one write.
void Console::WriteLine(std::string_view text) { Send(Displayed(text) + "\n"); }

void Console::WriteLines(std::span<const Text> lines) {
  Text out;
  for (const Text& line : lines) out += Displayed(line) + "\n";
  Send(out);
}

void Console::WriteErrorLine(std::string_view text) {
  if (!silent_) host_.WriteStderr(Shown(text) + "\n");
}

}  // namespace zev::platform
