// The Win32 console calls the pick list's console view makes, behind an
// interface of their own so that the view's logic (key decoding, colours,
// putting the earlier screen back on every way out) runs in tests on any
// system, against a double that plays the console. Only win32_console_api.cc
// implements it with <windows.h>; the values below are the Win32 API's own
// (checked there against the system's headers).
#ifndef ZEV_UI_WIN32CONSOLE_CONSOLE_API_H_
#define ZEV_UI_WIN32CONSOLE_CONSOLE_API_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zev::ui {

// Virtual-key codes (VK_...) the view tells apart.
namespace vk {
inline constexpr uint16_t kBack = 0x08;
inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kReturn = 0x0D;
inline constexpr uint16_t kShift = 0x10;
inline constexpr uint16_t kControl = 0x11;
inline constexpr uint16_t kMenu = 0x12;  // Alt
inline constexpr uint16_t kPause = 0x13;
inline constexpr uint16_t kCapital = 0x14;
inline constexpr uint16_t kCancel = 0x03;  // Ctrl-Break
inline constexpr uint16_t kEscape = 0x1B;
inline constexpr uint16_t kPrior = 0x21;  // PgUp
inline constexpr uint16_t kNext = 0x22;   // PgDn
inline constexpr uint16_t kEnd = 0x23;
inline constexpr uint16_t kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25;
inline constexpr uint16_t kUp = 0x26;
inline constexpr uint16_t kRight = 0x27;
inline constexpr uint16_t kDown = 0x28;
inline constexpr uint16_t kInsert = 0x2D;
inline constexpr uint16_t kDelete = 0x2E;
inline constexpr uint16_t kLwin = 0x5B;
inline constexpr uint16_t kRwin = 0x5C;
inline constexpr uint16_t kApps = 0x5D;
inline constexpr uint16_t kF1 = 0x70;
inline constexpr uint16_t kF7 = 0x76;
inline constexpr uint16_t kF8 = 0x77;
inline constexpr uint16_t kF24 = 0x87;
inline constexpr uint16_t kNumLock = 0x90;
inline constexpr uint16_t kScroll = 0x91;
inline constexpr uint16_t kLshift = 0xA0;
inline constexpr uint16_t kRmenu = 0xA5;
}  // namespace vk

// The control-key state of a key event (dwControlKeyState).
namespace control_state {
inline constexpr uint32_t kRightAlt = 0x0001;
inline constexpr uint32_t kLeftAlt = 0x0002;
inline constexpr uint32_t kRightCtrl = 0x0004;
inline constexpr uint32_t kLeftCtrl = 0x0008;
inline constexpr uint32_t kShift = 0x0010;
inline constexpr uint32_t kEnhancedKey = 0x0100;
}  // namespace control_state

// Character attributes of a console cell (FOREGROUND_..., BACKGROUND_...).
namespace console_attribute {
inline constexpr uint16_t kForegroundBlue = 0x0001;
inline constexpr uint16_t kForegroundGreen = 0x0002;
inline constexpr uint16_t kForegroundRed = 0x0004;
inline constexpr uint16_t kForegroundIntensity = 0x0008;
inline constexpr uint16_t kBackgroundBlue = 0x0010;
inline constexpr uint16_t kBackgroundGreen = 0x0020;
inline constexpr uint16_t kBackgroundRed = 0x0040;
inline constexpr uint16_t kBackgroundIntensity = 0x0080;
}  // namespace console_attribute

// The console input modes the view changes (SetConsoleMode on input).
namespace input_mode {
inline constexpr uint32_t kProcessedInput = 0x0001;  // Ctrl-C as a signal
inline constexpr uint32_t kLineInput = 0x0002;
inline constexpr uint32_t kEchoInput = 0x0004;
inline constexpr uint32_t kWindowInput = 0x0008;  // size changes as events
inline constexpr uint32_t kMouseInput = 0x0010;
inline constexpr uint32_t kQuickEditMode = 0x0040;
inline constexpr uint32_t kExtendedFlags = 0x0080;
inline constexpr uint32_t kVirtualTerminalInput = 0x0200;
}  // namespace input_mode

// One record of ReadConsoleInputW, as far as the view reads it.
struct ConsoleInputEvent {
  enum class Kind : uint8_t { kKey, kBufferSize, kOther };
  Kind kind = Kind::kOther;
  // kKey:
  bool keyDown = false;
  uint16_t repeatCount = 1;
  uint16_t virtualKey = 0;
  char16_t unicodeChar = 0;  // a UTF-16 unit; 0 for a key without a character
  uint32_t controlState = 0;
};

class ConsoleApi {
 public:
  virtual ~ConsoleApi() = default;
  // Whether the process's standard input and output are a console (the
  // list needs both); `why`, when false, says what is missing.
  virtual bool Attached(std::string* why) = 0;
  // The size of the active screen buffer's window, in character cells.
  virtual bool WindowSize(int* columns, int* rows) = 0;
  // Makes a screen buffer of the list's own (CreateConsoleScreenBuffer),
  // the size of the window, with the cursor hidden, and makes it the active
  // one (SetConsoleActiveScreenBuffer), remembering the buffer that was.
  // False, with nothing left changed, when either fails.
  virtual bool ActivateOwnBuffer() = 0;
  // Makes the remembered buffer active again and closes the list's own.
  // Harmless when there is none.
  virtual void ActivateEarlierBuffer() = 0;
  // Sets the list's own buffer to `columns` x `rows` (after the window took
  // a new size) and blanks it.
  virtual void ResizeOwnBuffer(int columns, int rows) = 0;
  // The input modes of the console's input handle.
  virtual bool InputMode(uint32_t* mode) = 0;
  virtual bool SetInputMode(uint32_t mode) = 0;
  // While on, a handler takes Ctrl-Break, so that it does not end the
  // process, and a Ctrl-C that still arrives as a signal, which it puts in
  // the input as the Ctrl-C key.
  virtual void IgnoreBreak(bool on) = 0;
  // Writes `text` (UTF-16) from cell `column`, `row` (from 0) of the list's
  // own buffer, and `attributes` over the cells from there, one per cell.
  virtual void WriteRow(int column, int row, const std::u16string& text,
                        const std::vector<uint16_t>& attributes) = 0;
  // Waits for the next input record; false when the console's input is gone.
  virtual bool ReadInput(ConsoleInputEvent* event) = 0;
  virtual void Beep() = 0;
};

// The real console, through <windows.h>; only in the Windows build.
std::unique_ptr<ConsoleApi> NewWin32ConsoleApi();

}  // namespace zev::ui

#endif  // ZEV_UI_WIN32CONSOLE_CONSOLE_API_H_
