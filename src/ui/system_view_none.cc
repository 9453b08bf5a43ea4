// A build without a view of the screen (ZEV_PICK_LIST_VIEW none): the list
// finds no screen, so a CD that needs it ends as it does without a terminal
// (8100), with the reason on its line.
#include "ui/system_view.h"

namespace zev::ui {

namespace {

class NoScreenView : public PickListView {
 public:
  bool ScreenSize(int* columns, int* rows) override {
    *columns = 0;
    *rows = 0;
    return false;
  }
  Text NoScreenReason() const override { return "this build has no pick list display"; }
  bool Show() override { return false; }
  void Draw(const PickListScreen& /*screen*/, const std::vector<uint8_t>& /*attributes*/,
            const std::vector<int>& /*changedRows*/) override {}
  bool UseMonochrome() override { return true; }
  Key ReadKey() override { return Key::Named(KeyName::kNone); }
  void Tone() override {}
  void Restore() override {}
};

}  // namespace

std::unique_ptr<PickListView> NewSystemPickListView(platform::Host& /*host*/,
                                                    const platform::Console& /*console*/) {
  return std::make_unique<NoScreenView>();
}

}  // namespace zev::ui
