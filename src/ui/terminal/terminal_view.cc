// The pick list on the controlling terminal, through curses. This file and
// its header are the only ones that see <curses.h>.
#include "ui/terminal/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/dos/console.h"
#include "platform/dos/glyphs.h"
#include "ui/pick_list_layout.h"

// Last: the terminal description header defines a macro for every
// capability name.
#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace zev::ui {
namespace {

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) as curses colours; brown is shown as yellow and
// light grey as white.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

using platform::DisplayColumns;
using platform::GlyphOfCode;
using platform::GlyphText;
using platform::SanitisedText;

// The value of the environment variable TERM; empty when it is not set.
Text TerminalName(platform::Host& host) {
  constexpr std::string_view kPrefix = "TERM=";
  for (const Text& entry : host.Environment()) {
    if (entry.starts_with(kPrefix)) return entry.substr(kPrefix.size());
  }
  return Text();
}

// Whether tigetstr's result is a string: it returns null for a capability the
// description lacks and (char*)-1 for a name that is no string capability.
bool IsStringCapability(const char* value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address curses returns for "not a string".
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// A string capability of the terminal description in use, without its
// padding ("$<5>": no terminal the list runs on needs delays); empty when it
// has none.
Text Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (!IsStringCapability(value)) return Text();
  Text text;
  for (const char* at = value; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = std::strchr(at, '>');
      if (end != nullptr) {
        at = end;
        continue;
      }
    }
    text += *at;
  }
  return text;
}

// xterm's private mode 1049: the alternate screen, with the cursor saved on
// the way in and restored on the way out.
constexpr char kEnterAlternateScreen[] = "\033[?1049h";
constexpr char kLeaveAlternateScreen[] = "\033[?1049l";

// Key codes of our own for keys that terminfo has no standard name for;
// above the range curses gives to extended names.
constexpr int kCtrlPageUpCode = 0x7F00;
constexpr int kCtrlPageDownCode = 0x7F01;

// The sequences the usual terminals send for the keys the list knows,
// decoded whatever TERM names: xterm (normal and application cursor mode),
// VT220, rxvt, the Linux console, screen and tmux. Terminfo's own
// definitions come first; these fill in where it names nothing.
struct UsualSequence {
  const char* sequence;
  int code;
};
const UsualSequence kUsualSequences[] = {
    {"\033[A", KEY_UP},
    {"\033OA", KEY_UP},
    {"\033[B", KEY_DOWN},
    {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},
    {"\033OC", KEY_RIGHT},
    {"\033[D", KEY_LEFT},
    {"\033OD", KEY_LEFT},
    {"\033[1~", KEY_HOME},
    {"\033[7~", KEY_HOME},
    {"\033[H", KEY_HOME},
    {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},
    {"\033[8~", KEY_END},
    {"\033[F", KEY_END},
    {"\033OF", KEY_END},
    {"\033[2~", KEY_IC},
    {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE},
    {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},
    {"\033OR", KEY_F(3)},
    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},
    {"\033[12~", KEY_F(2)},
    {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)},
    {"\033[[B", KEY_F(2)},
    {"\033[[C", KEY_F(3)},
    {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},
    {"\033[15~", KEY_F(5)},
    {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)},
    {"\033[23~", KEY_F(11)},
    {"\033[24~", KEY_F(12)},
    {"\033[5;5~", kCtrlPageUpCode},
    {"\033[6;5~", kCtrlPageDownCode},
    {"\033[5^", kCtrlPageUpCode},
    {"\033[6^", kCtrlPageDownCode},
};

class TerminalPickListView : public PickListView {
 public:
  TerminalPickListView(platform::Host& host, const platform::Console& console)
      : host_(host), utf8_(console.Utf8()), eightBit_(console.EightBit()) {}
  ~TerminalPickListView() override {
    Restore();
    CloseTerminal();
  }

  bool ScreenSize(int* columns, int* rows) override;
  Text NoScreenReason() const override { return reason_; }
  bool Show() override;
  void Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
            const std::vector<int>& changedRows) override;
  bool UseMonochrome() override { return !colours_; }
  Key ReadKey() override;
  void Tone() override {
    if (screen_ != nullptr) beep();
  }
  void Restore() override;

 private:
  bool OpenTerminal();
  bool Refuse(const Text& reason) {
    reason_ = reason;
    return false;
  }
  void CloseTerminal();
  attr_t AttributeOf(uint8_t attribute);
  short PairOf(short foreground, short background);
  Key NamedKey(int code);
  Key AfterEscape();
  void PutText(std::string_view text) {
    waddnstr(stdscr, text.data(), static_cast<int>(text.size()));
  }
  // Bytes straight to the terminal, outside curses (before it starts and
  // after it ends).
  void Send(const Text& bytes) {
    if (bytes.empty()) return;
    std::fputs(bytes.c_str(), out_);
    std::fflush(out_);
  }

  platform::Host& host_;
  const bool utf8_;
  const bool eightBit_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  Text term_;
  Text reason_;
  SCREEN* screen_ = nullptr;
  bool colours_ = false;
  int cursorWas_ = ERR;
  // How the screen is left as it was, and the description's strings that
  // save and restore the cursor (empty when it has none), from ScreenSize.
  ScreenKeeping keeping_ = ScreenKeeping::kNamedAlternateScreen;
  Text saveCursor_;
  Text restoreCursor_;
  bool probed_ = false;
  // The screen rows (from 0) drawn on since Show, when the list erases them
  // itself.
  std::set<int> drawnRows_;
  std::map<int, short> pairs_;  // (foreground << 8 | background) to curses pair
  short nextPair_ = 1;
};

bool TerminalPickListView::OpenTerminal() {
  if (in_ != nullptr) return true;
  term_ = TerminalName(host_);
  if (term_.empty()) return Refuse("TERM is not set: the pick list needs the terminal's type");
  if (term_ == "dumb") return Refuse("TERM=dumb: this terminal cannot show the pick list");
  in_ = std::fopen("/dev/tty", "r");
  out_ = std::fopen("/dev/tty", "w");
  if (in_ == nullptr || out_ == nullptr) {
    CloseTerminal();
    return Refuse("No terminal (/dev/tty) to show the pick list on");
  }
  return true;
}

void TerminalPickListView::CloseTerminal() {
  if (in_ != nullptr) std::fclose(in_);
  if (out_ != nullptr) std::fclose(out_);
  in_ = out_ = nullptr;
}

bool TerminalPickListView::ScreenSize(int* columns, int* rows) {
  if (screen_ != nullptr) {
    // Shown: curses follows the terminal's size through its resizes.
    getmaxyx(stdscr, *rows, *columns);
    return *columns > 0 && *rows > 0;
  }
  if (!OpenTerminal()) return false;
  // Ask the terminal description alone, so that nothing is sent to the
  // terminal before the list is shown.
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(const_cast<char*>(term_.c_str()), fileno(out_), &error) != OK) {
    set_curterm(saved);
    return Refuse("TERM=" + term_ + ": no description of this terminal type is installed");
  }
  // A terminal that cannot place the cursor cannot show the list.
  const char* address = tigetstr(const_cast<char*>("cup"));
  const bool addressable = IsStringCapability(address);
  keeping_ = ScreenKeepingFor(!Capability("smcup").empty(), host_.Environment());
  saveCursor_ = Capability("sc");
  restoreCursor_ = Capability("rc");
  probed_ = true;
  *columns = tigetnum(const_cast<char*>("cols"));
  *rows = tigetnum(const_cast<char*>("lines"));
  TERMINAL* probe = set_curterm(saved);
  del_curterm(probe);
  if (!addressable) return Refuse("TERM=" + term_ + ": this terminal cannot place the cursor");
  if (*columns <= 0 || *rows <= 0) return Refuse("The terminal's size is unknown");
  return true;
}

bool TerminalPickListView::Show() {
  if (screen_ != nullptr) return true;
  int columns = 0;
  int rows = 0;
  if (!probed_ && !ScreenSize(&columns, &rows)) return false;
  if (!OpenTerminal()) return false;
  // What was written before the list must reach the terminal before the
  // alternate screen takes it over.
  std::fflush(nullptr);
  const bool ownKeeping = keeping_ != ScreenKeeping::kNamedAlternateScreen;
  if (ownKeeping) {
    Send(saveCursor_ +
         (keeping_ == ScreenKeeping::kAssumedAlternateScreen ? kEnterAlternateScreen : ""));
  }
  use_extended_names(TRUE);  // Ctrl+PgUp and Ctrl+PgDn are extended key names
  screen_ = newterm(term_.c_str(), out_, in_);
  if (screen_ == nullptr) {
    if (keeping_ == ScreenKeeping::kAssumedAlternateScreen) {
      Send(kLeaveAlternateScreen + restoreCursor_);
    }
    return false;
  }
  set_term(screen_);
  drawnRows_.clear();
  if (ownKeeping) {
    // No clearing of the whole screen: what the list does not cover stays,
    // and each row is made the list's own as it is first drawn. Curses is
    // left no way to clear the screen or its end (it would take the rows
    // below the list with them); it erases row by row.
    clearok(curscr, FALSE);
    clearok(newscr, FALSE);
    clearok(stdscr, FALSE);
    clear_screen = nullptr;
    clr_eos = nullptr;
  }
  raw();  // ^C ^Q ^S ^Z are keys here; nothing ends the program from the keyboard
  noecho();
  nonl();  // Enter is ^M, ^J is a key of its own
  keypad(stdscr, TRUE);
  for (const UsualSequence& usual : kUsualSequences) {
    if (key_defined(usual.sequence) == 0) define_key(usual.sequence, usual.code);
  }
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(100);
  cursorWas_ = curs_set(0);
  colours_ = has_colors() && start_color() == OK;
  // Where the list keeps the screen itself, curses must not erase the last
  // row as it ends (it does so to reset its colours, unless the terminal's
  // own are in use): that row is not the list's.
  if (ownKeeping && colours_) {
    use_default_colors();
    // What curses takes the screen to hold: blanks as it now writes them,
    // so that it finds nothing below the list to clear.
    werase(curscr);
  }
  pairs_.clear();
  nextPair_ = 1;
  return true;
}

void TerminalPickListView::Restore() {
  if (screen_ == nullptr) return;
  const bool ownKeeping = keeping_ != ScreenKeeping::kNamedAlternateScreen;
  if (cursorWas_ != ERR) curs_set(cursorWas_);
  endwin();  // leaves the alternate screen: the terminal shows what it showed
  if (ownKeeping) {
    // Every row drawn is erased, row by row (unseen on an alternate screen):
    // curses would clear the whole screen for it, and a multiplexer keeps a
    // cleared screen in its history.
    const Text address = Capability("cup");
    const Text eraseLine = Capability("el");
    Text erase = Capability("sgr0");
    for (int y : drawnRows_) {
      if (!address.empty()) erase += tiparm(address.c_str(), y, 0);
      erase +=
          eraseLine.empty() ? Text(static_cast<size_t>(std::max(COLS - 1, 0)), ' ') : eraseLine;
    }
    Send(erase + (keeping_ == ScreenKeeping::kAssumedAlternateScreen ? kLeaveAlternateScreen : "") +
         restoreCursor_);
  }
  delscreen(screen_);
  screen_ = nullptr;
  CloseTerminal();
}

short TerminalPickListView::PairOf(short foreground, short background) {
  const int key = foreground << 8 | background;
  auto found = pairs_.find(key);
  if (found != pairs_.end()) return found->second;
  if (nextPair_ >= COLOR_PAIRS || init_pair(nextPair_, foreground, background) != OK) return 0;
  pairs_[key] = nextPair_;
  return nextPair_++;
}

attr_t TerminalPickListView::AttributeOf(uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  attr_t result = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  if (!colours_) {
    // The monochrome adapter's attributes: 112 reverse, 15 bright, 7
    // normal, 1 underlined, 0 hidden.
    if (background == 7 && (foreground & 7) == 0) {
      result |= A_REVERSE;
    } else if (background == 0 && (foreground & 7) == 0) {
      result |= A_INVIS;
    } else if (background == 0 && (foreground & 7) == 1) {
      result |= A_UNDERLINE;
    }
    if ((foreground & 8) != 0) result |= A_BOLD;
    return result;
  }
  short shown = kCursesColour[foreground & 7];
  if ((foreground & 8) != 0) {
    if (COLORS >= 16) {
      shown = static_cast<short>(shown + 8);
    } else {
      result |= A_BOLD;
    }
  }
  return result | COLOR_PAIR(PairOf(shown, kCursesColour[background]));
}

void TerminalPickListView::Draw(const PickListScreen& screen,
                                const std::vector<uint8_t>& attributes,
                                const std::vector<int>& changedRows) {
  if (screen_ == nullptr) return;
  // As wattrset takes them: the attribute bits in an int.
  auto attributeOf = [&](uint8_t pair) {
    return static_cast<int>(
        AttributeOf(pair < attributes.size() ? attributes[pair] : uint8_t{0x07}));
  };
  for (int index : changedRows) {
    const ScreenRow& line = screen.rows[index];
    const int y = screen.top + index - 1;
    // A row drawn for the first time over a screen curses did not clear is
    // written whole, whatever curses thinks it holds.
    if (keeping_ != ScreenKeeping::kNamedAlternateScreen && drawnRows_.insert(y).second) {
      wredrawln(stdscr, y, 1);
    }
    for (size_t i = 0; i < line.cells.size(); ++i) {
      const ScreenCell& cell = line.cells[i];
      wattrset(stdscr, attributeOf(cell.pair));
      wmove(stdscr, y, screen.left - 1 + static_cast<int>(i));
      if (const auto glyph = GlyphOfCode(cell.glyph)) {
        PutText(GlyphText(*glyph, utf8_));
      } else {
        const char ch = static_cast<char>(cell.glyph);
        PutText(SanitisedText(std::string_view(&ch, 1), utf8_, eightBit_));
      }
    }
    if (!line.hasText) continue;
    // Bytes from names never reach the terminal as controls, and a text
    // wider than its row keeps its end in view, never split inside a
    // character.
    const Text shown = SanitisedText(line.text, utf8_, eightBit_);
    const Text cut = FitItemText(shown, line.textWidth, utf8_);
    const int used = static_cast<int>(DisplayColumns(cut, utf8_));
    wattrset(stdscr, attributeOf(line.textPair));
    wmove(stdscr, y, line.textColumn - 1);
    PutText(cut);
    for (int i = used; i < line.textWidth; ++i) waddch(stdscr, ' ');
  }
  wrefresh(stdscr);
}

Key TerminalPickListView::ReadKey() {
  if (screen_ == nullptr) return Key::Named(KeyName::kNone);
  for (;;) {
    const int code = wgetch(stdscr);
    if (code == ERR) return Key::Named(KeyName::kNone);  // the terminal went away
    if (code == KEY_RESIZE) {
      // Curses has taken the new size; the list lays itself out again and
      // the terminal gets the picture whole, on a cleared screen (where the
      // list keeps the screen itself: every row it drew is written again,
      // those it no longer covers as blanks, and no other row is touched).
      werase(stdscr);
      if (keeping_ == ScreenKeeping::kNamedAlternateScreen) {
        clearok(stdscr, TRUE);
      } else {
        for (int y : drawnRows_) {
          if (y < LINES) wredrawln(stdscr, y, 1);
        }
      }
      return Key::Named(KeyName::kResize);
    }
    if (code == kEscapeCode) return AfterEscape();
    if (code >= 0 && code < 256) return Key::Char(static_cast<uint8_t>(code));
    return NamedKey(code);
  }
}

// An Escape that curses hands over with more bytes right behind it is the
// start of a key sequence the terminal description does not know; it is
// read to its end and counted as an unknown key instead of ending the list.
Key TerminalPickListView::AfterEscape() {
  wtimeout(stdscr, 0);
  int next = wgetch(stdscr);
  if (next == ERR) {
    wtimeout(stdscr, -1);
    return Key::Char(kEscapeCode);
  }
  if (next == '[' || next == 'O') {
    const bool csi = next == '[';
    wtimeout(stdscr, 20);
    for (int i = 0; i < 32; ++i) {
      next = wgetch(stdscr);
      if (next == ERR || !csi || (next >= 0x40 && next <= 0x7E)) break;
    }
  }
  wtimeout(stdscr, -1);
  return Key::Named(KeyName::kOtherExtended);
}

Key TerminalPickListView::NamedKey(int code) {
  switch (code) {
    case KEY_UP:
      return Key::Named(KeyName::kUp);
    case KEY_DOWN:
      return Key::Named(KeyName::kDown);
    case KEY_LEFT:
      return Key::Named(KeyName::kLeft);
    case KEY_RIGHT:
      return Key::Named(KeyName::kRight);
    case KEY_PPAGE:
    case KEY_A3:
      return Key::Named(KeyName::kPageUp);
    case KEY_NPAGE:
    case KEY_C3:
      return Key::Named(KeyName::kPageDown);
    case KEY_HOME:
    case KEY_A1:
      return Key::Named(KeyName::kHome);
    case KEY_END:
    case KEY_C1:
      return Key::Named(KeyName::kEnd);
    case KEY_IC:
      return Key::Named(KeyName::kInsert);
    case KEY_DC:
      return Key::Named(KeyName::kDelete);
    case KEY_ENTER:
      return Key::Char(kEnterCode);
    case KEY_BACKSPACE:
      return Key::Char(8);
    default:
      break;
  }
  if (code == KEY_F(1)) return Key::Named(KeyName::kF1);
  if (code == KEY_F(7)) return Key::Named(KeyName::kF7);
  if (code == KEY_F(8)) return Key::Named(KeyName::kF8);
  if (code == kCtrlPageUpCode) return Key::Named(KeyName::kCtrlPageUp);
  if (code == kCtrlPageDownCode) return Key::Named(KeyName::kCtrlPageDown);
  const char* name = keyname(code);
  if (name != nullptr && std::strcmp(name, "kPRV5") == 0) return Key::Named(KeyName::kCtrlPageUp);
  if (name != nullptr && std::strcmp(name, "kNXT5") == 0) return Key::Named(KeyName::kCtrlPageDown);
  return Key::Named(KeyName::kOtherExtended);
}

}  // namespace

ScreenKeeping ScreenKeepingFor(bool namesAlternateScreen, const std::vector<Text>& environment) {
  if (namesAlternateScreen) return ScreenKeeping::kNamedAlternateScreen;
  static constexpr std::string_view kAnnouncing[] = {"TMUX",
                                                     "STY",
                                                     "TERM_PROGRAM",
                                                     "VTE_VERSION",
                                                     "XTERM_VERSION",
                                                     "KONSOLE_VERSION",
                                                     "WT_SESSION",
                                                     "KITTY_WINDOW_ID",
                                                     "ALACRITTY_WINDOW_ID"};
  for (const Text& entry : environment) {
    const size_t equals = entry.find('=');
    if (equals == Text::npos || equals + 1 == entry.size()) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    for (std::string_view announcing : kAnnouncing) {
      if (name == announcing) return ScreenKeeping::kAssumedAlternateScreen;
    }
  }
  return ScreenKeeping::kEraseDrawnRows;
}

std::unique_ptr<PickListView> NewTerminalPickListView(platform::Host& host,
                                                      const platform::Console& console) {
  return std::make_unique<TerminalPickListView>(host, console);
}

}  // namespace zev::ui
