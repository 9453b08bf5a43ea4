// The pick list's view on the controlling terminal (/dev/tty), through
// curses: raw mode so that ^C ^Q ^S ^Z arrive as keys, the alternate screen
// so that the terminal shows exactly what it showed before once the list is
// erased, colours mapped from PC attributes, monochrome where there are none.
#ifndef ZEV_PLATFORM_TERMINAL_TERMINAL_VIEW_H_
#define ZEV_PLATFORM_TERMINAL_TERMINAL_VIEW_H_

#include <memory>

#include "platform/pick_list_view.h"

namespace zev::platform {

// A view that opens the controlling terminal only when asked for its size
// (and takes it over at Show); constructing it touches nothing. Its size is
// unavailable (the list's 8100) without a terminal, with TERM unset, dumb or
// unknown, or for a terminal without cursor addressing.
// `utf8` and `eightBit` are the console's view of the locale (Console::Utf8):
// frame characters are drawn as Unicode or as ASCII stand-ins, and item
// texts are made safe the same way as message lines.
std::unique_ptr<PickListView> NewTerminalPickListView(bool utf8, bool eightBit);
// The same, with the locale's codeset as the C library reports it when the
// list is shown (UTF-8 or not; no other eight-bit codeset).
std::unique_ptr<PickListView> NewTerminalPickListView();

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_TERMINAL_TERMINAL_VIEW_H_
