// The build's view of the screen is the terminal view (ZEV_PICK_LIST_VIEW
// curses).
#include "ui/system_view.h"
#include "ui/terminal/terminal_view.h"

namespace zev::ui {

std::unique_ptr<PickListView> NewSystemPickListView(platform::Host& host,
                                                    const platform::Console& console) {
  return NewTerminalPickListView(host, console);
}

}  // namespace zev::ui
