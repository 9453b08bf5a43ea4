// The console view's logic, free of <windows.h>: the console itself is
// reached through ConsoleApi (win32_console_api.cc in the Windows build, a
// double in the tests).
#include "ui/win32console/console_view.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/glyphs.h"
#include "ui/pick_list_layout.h"

namespace zev::ui {

namespace {

using platform::DisplayColumns;
using platform::GlyphOfCode;
using platform::GlyphText;
using platform::SanitisedText;

bool IsModifierAlone(uint16_t key) {
  switch (key) {
    case vk::kShift:
    case vk::kControl:
    case vk::kMenu:
    case vk::kCapital:
    case vk::kNumLock:
    case vk::kScroll:
    case vk::kLwin:
    case vk::kRwin:
    case vk::kPause:
      return true;
    default:
      return key >= vk::kLshift && key <= vk::kRmenu;
  }
}

// The UTF-16 form of UTF-8 `text`; a byte that starts no valid sequence
// becomes U+FFFD (the texts reaching here are already made safe).
std::u16string Utf16Of(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t length = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xF5) {
      const size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + need <= text.size()) {
        uint32_t value = b & (0x7F >> need);
        bool valid = true;
        for (size_t k = 1; k < need; ++k) {
          const auto c = static_cast<unsigned char>(text[i + k]);
          valid = valid && (c & 0xC0) == 0x80;
          value = value << 6 | (c & 0x3F);
        }
        const uint32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (valid && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
          cp = value;
          length = need;
        }
      }
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

class ConsolePickListView : public PickListView {
 public:
  ConsolePickListView(std::unique_ptr<ConsoleApi> api, const platform::Console& console)
      : api_(std::move(api)), eightBit_(console.EightBit()) {}
  ~ConsolePickListView() override { Restore(); }

  bool ScreenSize(int* columns, int* rows) override {
    if (!shown_ && !api_->Attached(&reason_)) return false;
    if (!api_->WindowSize(columns, rows) || *columns <= 0 || *rows <= 0) {
      reason_ = "The console's size is unknown";
      return false;
    }
    columns_ = *columns;
    rows_ = *rows;
    return true;
  }
  Text NoScreenReason() const override { return reason_; }
  bool Show() override;
  void Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
            const std::vector<int>& changedRows) override;
  bool UseMonochrome() override { return false; }  // a console has its 16 colours
  Key ReadKey() override;
  void Tone() override {
    if (shown_) api_->Beep();
  }
  void Restore() override;

 private:
  std::unique_ptr<ConsoleApi> api_;
  const bool eightBit_;
  Text reason_;
  bool shown_ = false;
  uint32_t earlierMode_ = 0;
  int columns_ = 0;  // the size ScreenSize last gave: the list's layout
  int rows_ = 0;
  ConsoleKeyDecoder decoder_;
  std::deque<Key> pending_;
};

bool ConsolePickListView::Show() {
  if (shown_) return true;
  if (!api_->Attached(&reason_)) return false;
  if (!api_->InputMode(&earlierMode_)) {
    reason_ = "The console's input cannot be read";
    return false;
  }
  if (!api_->ActivateOwnBuffer()) {
    reason_ = "The console gave no screen buffer for the pick list";
    return false;
  }
  // Keys as records, Ctrl-C among them; the window's size changes as
  // records too.
  const uint32_t mode =
      (earlierMode_ & ~(input_mode::kProcessedInput | input_mode::kLineInput |
                        input_mode::kEchoInput | input_mode::kVirtualTerminalInput)) |
      input_mode::kWindowInput;
  if (!api_->SetInputMode(mode)) {
    api_->ActivateEarlierBuffer();
    reason_ = "The console's input mode cannot be set";
    return false;
  }
  api_->IgnoreBreak(true);
  pending_.clear();
  shown_ = true;
  return true;
}

void ConsolePickListView::Restore() {
  if (!shown_) return;
  shown_ = false;
  api_->IgnoreBreak(false);
  (void)api_->SetInputMode(earlierMode_);  // nothing better to do if the console refuses
  api_->ActivateEarlierBuffer();
  pending_.clear();
}

void ConsolePickListView::Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
                               const std::vector<int>& changedRows) {
  if (!shown_) return;
  auto attributeOf = [&](uint8_t pair) {
    return ConsoleAttributeOf(pair < attributes.size() ? attributes[pair] : uint8_t{0x07});
  };
  for (int index : changedRows) {
    const ScreenRow& line = screen.rows[index];
    const int y = screen.top + index - 1;
    std::u16string cells;
    std::vector<uint16_t> cellAttributes;
    for (const ScreenCell& cell : line.cells) {
      if (const auto glyph = GlyphOfCode(cell.glyph)) {
        cells += Utf16Of(GlyphText(*glyph, true));
      } else {
        const char ch = static_cast<char>(cell.glyph);
        cells += Utf16Of(SanitisedText(std::string_view(&ch, 1), true, eightBit_));
      }
      cellAttributes.push_back(attributeOf(cell.pair));
    }
    api_->WriteRow(screen.left - 1, y, cells, cellAttributes);
    if (!line.hasText) continue;
    // Bytes from names never reach the console as controls, and a text
    // wider than its row keeps its end in view, never split inside a
    // character; blanks fill the row's remaining columns.
    const Text cut = FitItemText(SanitisedText(line.text, true, eightBit_), line.textWidth, true);
    const int used = static_cast<int>(DisplayColumns(cut, true));
    std::u16string text = Utf16Of(cut);
    if (used < line.textWidth) text.append(static_cast<size_t>(line.textWidth - used), u' ');
    api_->WriteRow(
        line.textColumn - 1, y, text,
        std::vector<uint16_t>(static_cast<size_t>(line.textWidth), attributeOf(line.textPair)));
  }
}

Key ConsolePickListView::ReadKey() {
  if (!shown_) return Key::Named(KeyName::kNone);
  while (pending_.empty()) {
    ConsoleInputEvent event;
    if (!api_->ReadInput(&event)) return Key::Named(KeyName::kNone);  // the input is gone
    if (event.kind == ConsoleInputEvent::Kind::kBufferSize) {
      // The window took a new size: the list's buffer follows it, blank,
      // and the list lays itself out again for it. The console reports the
      // list's own change of its buffer as a record too; that one, like any
      // other that leaves the window as it was, changes nothing (taken as a
      // resize, each would make the next, and the list would never read a
      // key again).
      int columns = 0;
      int rows = 0;
      if (!api_->WindowSize(&columns, &rows) || (columns == columns_ && rows == rows_)) continue;
      columns_ = columns;
      rows_ = rows;
      api_->ResizeOwnBuffer(columns, rows);
      return Key::Named(KeyName::kResize);
    }
    decoder_.Decode(event, &pending_);
  }
  const Key key = pending_.front();
  pending_.pop_front();
  return key;
}

}  // namespace

void ConsoleKeyDecoder::AddCharacter(uint32_t codePoint, std::deque<Key>* keys) {
  auto add = [&](uint32_t byte) { keys->push_back(Key::Char(static_cast<uint8_t>(byte))); };
  if (codePoint < 0x80) {
    add(codePoint);
  } else if (codePoint < 0x800) {
    add(0xC0 | codePoint >> 6);
    add(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    add(0xE0 | codePoint >> 12);
    add(0x80 | (codePoint >> 6 & 0x3F));
    add(0x80 | (codePoint & 0x3F));
  } else {
    add(0xF0 | codePoint >> 18);
    add(0x80 | (codePoint >> 12 & 0x3F));
    add(0x80 | (codePoint >> 6 & 0x3F));
    add(0x80 | (codePoint & 0x3F));
  }
}

void ConsoleKeyDecoder::Decode(const ConsoleInputEvent& event, std::deque<Key>* keys) {
  if (event.kind == ConsoleInputEvent::Kind::kBufferSize) {
    keys->push_back(Key::Named(KeyName::kResize));
    return;
  }
  if (event.kind != ConsoleInputEvent::Kind::kKey) return;
  const uint16_t key = event.virtualKey;
  const char16_t unit = event.unicodeChar;
  // A character typed as Alt and its code on the number pad arrives as
  // Alt's release.
  const bool altComposed = !event.keyDown && key == vk::kMenu && unit != 0;
  if ((!event.keyDown && !altComposed) || key == vk::kCancel) return;
  if (IsModifierAlone(key) && !altComposed) return;
  const bool ctrl =
      (event.controlState & (control_state::kLeftCtrl | control_state::kRightCtrl)) != 0;
  const bool alt = (event.controlState & (control_state::kLeftAlt | control_state::kRightAlt)) != 0;
  const bool shift = (event.controlState & control_state::kShift) != 0;
  const int repeat = event.repeatCount == 0 ? 1 : event.repeatCount;
  auto named = [&](KeyName name) {
    for (int i = 0; i < repeat; ++i) keys->push_back(Key::Named(name));
  };
  auto character = [&](uint8_t code) {
    for (int i = 0; i < repeat; ++i) keys->push_back(Key::Char(code));
  };
  if (!altComposed) {
    // The keys of the table by their virtual-key code: with Ctrl or Alt
    // they are other extended keys on a PC, except Ctrl+PgUp and Ctrl+PgDn.
    KeyName plain = KeyName::kNone;
    switch (key) {
      case vk::kUp:
        plain = KeyName::kUp;
        break;
      case vk::kDown:
        plain = KeyName::kDown;
        break;
      case vk::kLeft:
        plain = KeyName::kLeft;
        break;
      case vk::kRight:
        plain = KeyName::kRight;
        break;
      case vk::kHome:
        plain = KeyName::kHome;
        break;
      case vk::kEnd:
        plain = KeyName::kEnd;
        break;
      case vk::kInsert:
        plain = KeyName::kInsert;
        break;
      case vk::kDelete:
        plain = KeyName::kDelete;
        break;
      case vk::kPrior:
        plain = KeyName::kPageUp;
        break;
      case vk::kNext:
        plain = KeyName::kPageDown;
        break;
      default:
        break;
    }
    if (plain != KeyName::kNone) {
      if (ctrl && !alt && plain == KeyName::kPageUp) return named(KeyName::kCtrlPageUp);
      if (ctrl && !alt && plain == KeyName::kPageDown) return named(KeyName::kCtrlPageDown);
      return named(ctrl || alt ? KeyName::kOtherExtended : plain);
    }
    if (key >= vk::kF1 && key <= vk::kF24) {
      const bool bare = !ctrl && !alt && !shift;
      if (bare && key == vk::kF1) return named(KeyName::kF1);
      if (bare && key == vk::kF7) return named(KeyName::kF7);
      if (bare && key == vk::kF8) return named(KeyName::kF8);
      return named(KeyName::kOtherExtended);
    }
    if (alt && !ctrl) return named(KeyName::kOtherExtended);  // Alt+key
    switch (key) {
      case vk::kReturn:
        return character(ctrl ? 10 : kEnterCode);
      case vk::kEscape:
        return character(kEscapeCode);
      case vk::kBack:
        return character(ctrl ? 127 : 8);
      case vk::kTab:
        if (shift || ctrl) return named(KeyName::kOtherExtended);
        return character(9);
      default:
        break;
    }
    // Ctrl with a letter is its control character, whatever the console
    // put in the record (AltGr, which is Ctrl and Alt, types characters).
    if (ctrl && !alt && key >= 'A' && key <= 'Z')
      return character(static_cast<uint8_t>(key & 0x1F));
  }
  if (unit == 0) return named(KeyName::kOtherExtended);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    highSurrogate_ = unit;
    return;
  }
  uint32_t codePoint = unit;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (highSurrogate_ == 0) return;  // half a character
    codePoint =
        0x10000 + ((static_cast<uint32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
  }
  highSurrogate_ = 0;
  for (int i = 0; i < repeat; ++i) AddCharacter(codePoint, keys);
}

uint16_t ConsoleAttributeOf(uint8_t attribute) {
  // The PC's colour numbers are the console's: bit 0 blue, 1 green, 2 red,
  // 3 bright, for the foreground and (shifted by 4) the background.
  constexpr uint16_t kForeground[4] = {
      console_attribute::kForegroundBlue, console_attribute::kForegroundGreen,
      console_attribute::kForegroundRed, console_attribute::kForegroundIntensity};
  constexpr uint16_t kBackground[4] = {
      console_attribute::kBackgroundBlue, console_attribute::kBackgroundGreen,
      console_attribute::kBackgroundRed, console_attribute::kBackgroundIntensity};
  uint16_t result = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if ((attribute & (1 << bit)) != 0) result |= kForeground[bit];
    if ((attribute & (0x10 << bit)) != 0) result |= kBackground[bit];
  }
  return result;
}

std::unique_ptr<PickListView> NewConsolePickListView(std::unique_ptr<ConsoleApi> api,
                                                     const platform::Console& console) {
  return std::make_unique<ConsolePickListView>(std::move(api), console);
}

}  // namespace zev::ui
