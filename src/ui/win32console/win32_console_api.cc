// ConsoleApi on the real Win32 console. With console_api.h's constants, the
// only file of the pick list that sees <windows.h>.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "ui/win32console/console_api.h"

namespace zev::ui {

namespace {

static_assert(vk::kBack == VK_BACK && vk::kTab == VK_TAB && vk::kReturn == VK_RETURN);
static_assert(vk::kShift == VK_SHIFT && vk::kControl == VK_CONTROL && vk::kMenu == VK_MENU);
static_assert(vk::kPause == VK_PAUSE && vk::kCapital == VK_CAPITAL && vk::kCancel == VK_CANCEL);
static_assert(vk::kEscape == VK_ESCAPE && vk::kPrior == VK_PRIOR && vk::kNext == VK_NEXT);
static_assert(vk::kEnd == VK_END && vk::kHome == VK_HOME && vk::kLeft == VK_LEFT);
static_assert(vk::kUp == VK_UP && vk::kRight == VK_RIGHT && vk::kDown == VK_DOWN);
static_assert(vk::kInsert == VK_INSERT && vk::kDelete == VK_DELETE && vk::kLwin == VK_LWIN);
static_assert(vk::kRwin == VK_RWIN && vk::kApps == VK_APPS && vk::kF1 == VK_F1);
static_assert(vk::kF7 == VK_F7 && vk::kF8 == VK_F8 && vk::kF24 == VK_F24);
static_assert(vk::kNumLock == VK_NUMLOCK && vk::kScroll == VK_SCROLL);
static_assert(vk::kLshift == VK_LSHIFT && vk::kRmenu == VK_RMENU);
static_assert(control_state::kRightAlt == RIGHT_ALT_PRESSED &&
              control_state::kLeftAlt == LEFT_ALT_PRESSED &&
              control_state::kRightCtrl == RIGHT_CTRL_PRESSED &&
              control_state::kLeftCtrl == LEFT_CTRL_PRESSED &&
              control_state::kShift == SHIFT_PRESSED &&
              control_state::kEnhancedKey == ENHANCED_KEY);
static_assert(console_attribute::kForegroundBlue == FOREGROUND_BLUE &&
              console_attribute::kForegroundGreen == FOREGROUND_GREEN &&
              console_attribute::kForegroundRed == FOREGROUND_RED &&
              console_attribute::kForegroundIntensity == FOREGROUND_INTENSITY &&
              console_attribute::kBackgroundBlue == BACKGROUND_BLUE &&
              console_attribute::kBackgroundGreen == BACKGROUND_GREEN &&
              console_attribute::kBackgroundRed == BACKGROUND_RED &&
              console_attribute::kBackgroundIntensity == BACKGROUND_INTENSITY);
static_assert(input_mode::kProcessedInput == ENABLE_PROCESSED_INPUT &&
              input_mode::kLineInput == ENABLE_LINE_INPUT &&
              input_mode::kEchoInput == ENABLE_ECHO_INPUT &&
              input_mode::kWindowInput == ENABLE_WINDOW_INPUT &&
              input_mode::kMouseInput == ENABLE_MOUSE_INPUT &&
              input_mode::kQuickEditMode == ENABLE_QUICK_EDIT_MODE &&
              input_mode::kExtendedFlags == ENABLE_EXTENDED_FLAGS);

// The console input the list reads while its handler is installed.
std::atomic<HANDLE> listInput{nullptr};

// While the list is up, Ctrl-Break is taken and dropped. A Ctrl-C that comes
// as a signal after all (a console that keeps it one with processed input
// off, as Wine's on a Unix terminal does, or one sent with
// GenerateConsoleCtrlEvent) is put in the input as the Ctrl-C key, so that
// it leaves the list as Escape does, as the key itself would. A closing
// console or a logoff goes on to the default handler.
BOOL WINAPI IgnoreInterrupts(DWORD type) {
  if (type == CTRL_C_EVENT) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      key.bKeyDown = i == 0 ? TRUE : FALSE;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = 'C';
      key.uChar.UnicodeChar = 3;
      key.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    const HANDLE input = listInput.load();
    if (input != nullptr) WriteConsoleInputW(input, records, 2, &written);
    return TRUE;
  }
  return type == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class Win32ConsoleApi : public ConsoleApi {
 public:
  ~Win32ConsoleApi() override {
    IgnoreBreak(false);
    ActivateEarlierBuffer();
    if (ownsInput_) CloseHandle(input_);
  }

  bool Attached(std::string* why) override {
    DWORD mode = 0;
    if (input_ == nullptr) {
      input_ = GetStdHandle(STD_INPUT_HANDLE);
      if (input_ == INVALID_HANDLE_VALUE || GetConsoleMode(input_, &mode) == 0) {
        // Input may be redirected while the console is still there: the
        // list reads the console itself, as it reads /dev/tty on Linux.
        input_ =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        ownsInput_ = input_ != INVALID_HANDLE_VALUE;
        if (!ownsInput_) input_ = nullptr;
      }
    }
    if (input_ == nullptr || GetConsoleMode(input_, &mode) == 0) {
      *why = "No console to read the pick list's keys from";
      return false;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (earlier_ == nullptr) earlier_ = GetStdHandle(STD_OUTPUT_HANDLE);
    if (earlier_ == nullptr || earlier_ == INVALID_HANDLE_VALUE ||
        GetConsoleScreenBufferInfo(earlier_, &info) == 0) {
      // Output may be redirected while the console is still there.
      earlier_ =
          CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      ownsEarlier_ = earlier_ != INVALID_HANDLE_VALUE;
      if (!ownsEarlier_ || GetConsoleScreenBufferInfo(earlier_, &info) == 0) {
        *why = "No console to show the pick list on";
        return false;
      }
    }
    return true;
  }

  bool WindowSize(int* columns, int* rows) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE buffer = own_ != nullptr ? own_ : earlier_;
    if (buffer == nullptr || GetConsoleScreenBufferInfo(buffer, &info) == 0) return false;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return true;
  }

  bool ActivateOwnBuffer() override {
    int columns = 0;
    int rows = 0;
    if (own_ != nullptr || !WindowSize(&columns, &rows)) return false;
    own_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (own_ == INVALID_HANDLE_VALUE) {
      own_ = nullptr;
      return false;
    }
    ResizeOwnBuffer(columns, rows);
    CONSOLE_CURSOR_INFO cursor{1, FALSE};
    SetConsoleCursorInfo(own_, &cursor);
    if (SetConsoleActiveScreenBuffer(own_) == 0) {
      CloseHandle(own_);
      own_ = nullptr;
      return false;
    }
    return true;
  }

  void ActivateEarlierBuffer() override {
    if (own_ != nullptr) {
      SetConsoleActiveScreenBuffer(earlier_);
      CloseHandle(own_);
      own_ = nullptr;
    }
    if (ownsEarlier_) {
      CloseHandle(earlier_);
      ownsEarlier_ = false;
      earlier_ = nullptr;
    }
  }

  void ResizeOwnBuffer(int columns, int rows) override {
    if (own_ == nullptr || columns <= 0 || rows <= 0) return;
    // A buffer the window's size: nothing to scroll to. The window must fit
    // in the buffer at every step, so it is made one cell first.
    const SMALL_RECT cell{0, 0, 0, 0};
    SetConsoleWindowInfo(own_, TRUE, &cell);
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleScreenBufferSize(own_, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    SetConsoleWindowInfo(own_, TRUE, &window);
    DWORD written = 0;
    const DWORD cells = static_cast<DWORD>(columns) * static_cast<DWORD>(rows);
    FillConsoleOutputCharacterW(own_, L' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(own_, FOREGROUND_BLUE | FOREGROUND_GREEN | FOREGROUND_RED, cells,
                               COORD{0, 0}, &written);
  }

  bool InputMode(uint32_t* mode) override {
    DWORD value = 0;
    if (GetConsoleMode(input_, &value) == 0) return false;
    *mode = value;
    return true;
  }

  bool SetInputMode(uint32_t mode) override { return SetConsoleMode(input_, mode) != 0; }

  void IgnoreBreak(bool on) override {
    if (on == ignoring_) return;
    if (on) listInput.store(input_);
    SetConsoleCtrlHandler(IgnoreInterrupts, on ? TRUE : FALSE);
    if (!on) listInput.store(nullptr);
    ignoring_ = on;
  }

  void WriteRow(int column, int row, const std::u16string& text,
                const std::vector<uint16_t>& attributes) override {
    if (own_ == nullptr) return;
    const COORD at{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    DWORD written = 0;
    WriteConsoleOutputCharacterW(own_, reinterpret_cast<const wchar_t*>(text.data()),
                                 static_cast<DWORD>(text.size()), at, &written);
    std::vector<WORD> words(attributes.begin(), attributes.end());
    WriteConsoleOutputAttribute(own_, words.data(), static_cast<DWORD>(words.size()), at, &written);
  }

  bool ReadInput(ConsoleInputEvent* event) override {
    INPUT_RECORD record;
    DWORD read = 0;
    if (ReadConsoleInputW(input_, &record, 1, &read) == 0 || read == 0) return false;
    *event = ConsoleInputEvent{};
    if (record.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      event->kind = ConsoleInputEvent::Kind::kKey;
      event->keyDown = key.bKeyDown != 0;
      event->repeatCount = key.wRepeatCount;
      event->virtualKey = key.wVirtualKeyCode;
      event->unicodeChar = static_cast<char16_t>(key.uChar.UnicodeChar);
      event->controlState = key.dwControlKeyState;
    } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      event->kind = ConsoleInputEvent::Kind::kBufferSize;
    }
    return true;
  }

  // The DOS program's own tone.
  void Beep() override { ::Beep(700, 100); }

 private:
  HANDLE input_ = nullptr;
  bool ownsInput_ = false;
  HANDLE earlier_ = nullptr;  // the buffer active before the list's own
  bool ownsEarlier_ = false;
  HANDLE own_ = nullptr;
  bool ignoring_ = false;
};

}  // namespace

std::unique_ptr<ConsoleApi> NewWin32ConsoleApi() { return std::make_unique<Win32ConsoleApi>(); }

}  // namespace zev::ui
