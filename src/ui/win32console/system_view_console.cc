// The build's view of the screen is the Win32 console view
// (ZEV_PICK_LIST_VIEW win32console): the list on a screen buffer of its own,
// over the real console.
#include "ui/system_view.h"
#include "ui/win32console/console_api.h"
#include "ui/win32console/console_view.h"

namespace zev::ui {

std::unique_ptr<PickListView> NewSystemPickListView(platform::Host& /*host*/,
                                                    const platform::Console& console) {
  return NewConsolePickListView(NewWin32ConsoleApi(), console);
}

}  // namespace zev::ui
