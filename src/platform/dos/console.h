// Message lines on standard output, LF line ends. The program's own code-page
// 437 characters are written as their Unicode forms in a UTF-8 locale and as
// ASCII stand-ins otherwise; bytes that come from names never reach the
// terminal as controls (C0, DEL, C1 and, in a UTF-8 locale, invalid UTF-8
// are shown as '?').
#ifndef ZEV_PLATFORM_DOS_CONSOLE_H_
#define ZEV_PLATFORM_DOS_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/text.h"
#include "platform/dos/glyphs.h"
#include "platform/host.h"

namespace zev::platform {

// `bytes` made safe to show: every C0 code, DEL and C1 code, and (when
// `utf8`) every byte that is not part of a valid UTF-8 character and every
// character the C library calls unprintable (CharacterColumns -1), becomes
// '?'. Without UTF-8, bytes 160 to 255 are kept only when `eightBit` (a
// single-byte codeset other than ASCII), else shown as '?'.
Text SanitisedText(std::string_view bytes, bool utf8, bool eightBit = false);

// The display width of sanitised text, in terminal columns: each
// character's CharacterColumns (platform/char_width.h).
size_t DisplayColumns(std::string_view shown, bool utf8);
// The longest start of sanitised text that fits in `columns`, never cut
// inside a character.
Text CutToColumns(std::string_view shown, size_t columns, bool utf8);
// The longest end of sanitised text that fits in `columns`, never cut inside
// a character; it never begins with a combining mark, which belongs to the
// character before it.
Text EndInColumns(std::string_view shown, size_t columns, bool utf8);

// The line a run ends with when standard output cannot be written, followed
// by the system's reason.
inline constexpr char kStdoutFailedLine[] = "Unable to write to standard output: ";

// Every write to standard output is checked: the first that fails (or is
// short) sends everything after it to standard error and ends the run with
// kStdoutFailedLine (exit 16), so no run that lost its output ends with 0.
class Console {
 public:
  // Takes the locale from the host.
  explicit Console(Host& host);

  // The locale decision every part of the program that writes to the
  // terminal follows: a UTF-8 codeset, or a single-byte one whose bytes 160
  // to 255 are characters.
  bool Utf8() const { return utf8_; }
  bool EightBit() const { return eightBit_; }
  // Writes program text: the character 0xFE (the progress square) is shown
  // as its glyph, every other byte as SanitisedText shows it.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // Each line and its end, all in one write.
  void WriteLines(std::span<const Text> lines);
  // One line on standard error, sanitised the same way.
  void WriteErrorLine(std::string_view text);
  // From now on Write and WriteLine go to standard error: a CD run without a
  // hand-off file keeps standard output for the directory it changed to.
  void SendMessagesToStandardError() { toStderr_ = true; }
  // From now on nothing is written (--visited, whose streams nobody reads).
  void Silence() { silent_ = true; }
  // The run is ending (its closing lines are being written): a failed write
  // to standard output no longer ends it, the bytes go to standard error.
  void EndingRun() { ending_ = true; }
  // Whether a write to standard output has failed in this run.
  bool StdoutFailed() const { return stdoutFailed_; }
  Text Shown(std::string_view bytes) const { return SanitisedText(bytes, utf8_, eightBit_); }

 private:
  // `text` as Write shows it.
  Text Displayed(std::string_view text) const;
  // To standard output, or standard error after SendMessagesToStandardError
  // or a failed write. A failed write ends the run unless it is ending.
  void Send(std::string_view bytes);

  Host& host_;
  bool utf8_;
  bool eightBit_;
  bool toStderr_ = false;
  bool silent_ = false;
  bool stdoutFailed_ = false;
  bool ending_ = false;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_CONSOLE_H_
