// The pick list's view of the real screen, of the kind the build picked
// (ZEV_PICK_LIST_VIEW): the terminal view through curses, or a view that
// reports no screen. The program asks for it here, so nothing above the ui
// layer names a view.
#ifndef ZEV_UI_SYSTEM_VIEW_H_
#define ZEV_UI_SYSTEM_VIEW_H_

#include <memory>

#include "platform/dos/console.h"
#include "platform/host.h"
#include "ui/pick_list_view.h"

namespace zev::ui {

// Constructing it touches nothing; `host` and `console` must outlive it.
std::unique_ptr<PickListView> NewSystemPickListView(platform::Host& host,
                                                    const platform::Console& console);

}  // namespace zev::ui

#endif  // ZEV_UI_SYSTEM_VIEW_H_
