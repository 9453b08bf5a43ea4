// The pick list's view on the controlling terminal (/dev/tty), through
// curses: raw mode so that ^C ^Q ^S ^Z arrive as keys, the alternate screen
// so that the terminal shows exactly what it showed before once the list is
// erased, colours mapped from PC attributes, monochrome where there are none.
#ifndef ZEV_UI_TERMINAL_TERMINAL_VIEW_H_
#define ZEV_UI_TERMINAL_TERMINAL_VIEW_H_

#include <memory>

#include "platform/console.h"
#include "platform/host.h"
#include "ui/pick_list_view.h"

namespace zev::ui {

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
