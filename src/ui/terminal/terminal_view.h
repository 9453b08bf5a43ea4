// The pick list's view on the controlling terminal (/dev/tty), through
// curses: raw mode so that ^C ^Q ^S ^Z arrive as keys, the alternate screen
// so that the terminal shows exactly what it showed before once the list is
// erased (see ScreenKeeping for terminals whose description names none),
// colours mapped from PC attributes, monochrome where there are none.
#ifndef ZEV_UI_TERMINAL_TERMINAL_VIEW_H_
#define ZEV_UI_TERMINAL_TERMINAL_VIEW_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text.h"
#include "platform/dos/console.h"
#include "platform/host.h"
#include "ui/pick_list_view.h"

namespace zev::ui {

// How the list leaves the terminal as it found it.
enum class ScreenKeeping : uint8_t {
  // The terminal description names an alternate screen: curses enters and
  // leaves it.
  kNamedAlternateScreen,
  // It names none, but the terminal is one that has it all the same (tmux,
  // screen or an xterm-like emulator run with TERM=linux or vt100): the list
  // enters it itself (xterm's private mode 1049), and still erases what it
  // drew and puts the cursor back, for a multiplexer that ignores the mode.
  kAssumedAlternateScreen,
  // A true console without one: the list draws over the screen without
  // clearing it first, erases every row it drew when it ends and puts the
  // cursor back where it was.
  kEraseDrawnRows,
};

// Decides from whether the terminal description names an alternate screen
// and the environment of the run. The terminals known to have one whatever
// TERM says announce themselves there: tmux (TMUX), GNU screen (STY), and
// emulators that set TERM_PROGRAM, VTE_VERSION (GNOME Terminal and the
// other VTE ones), XTERM_VERSION, KONSOLE_VERSION, WT_SESSION (Windows
// Terminal), KITTY_WINDOW_ID or ALACRITTY_WINDOW_ID (set and not empty). A
// Linux virtual console sets none of them.
ScreenKeeping ScreenKeepingFor(bool namesAlternateScreen, const std::vector<Text>& environment);

// A view that opens the controlling terminal only when asked for its size
// (and takes it over at Show); constructing it touches nothing. Its size is
// unavailable (the list's 8100) without a terminal, with TERM (read from the
// host's environment) unset, dumb or unknown, or for a terminal without
// cursor addressing. Frame characters are drawn as Unicode or as ASCII
// stand-ins, and item texts are made safe, by the console's view of the
// locale, the same as message lines. `host` and `console` must outlive the
// view.
std::unique_ptr<PickListView> NewTerminalPickListView(platform::Host& host,
                                                      const platform::Console& console);

}  // namespace zev::ui

#endif  // ZEV_UI_TERMINAL_TERMINAL_VIEW_H_
