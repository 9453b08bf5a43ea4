// Shared set-up of the pick list's tests: a list of generated paths on an
// in-memory view, with the colours start-up gives, and a log of every call
// of the item-text operation.
#ifndef ZEV_UI_PICK_LIST_TESTUTIL_H_
#define ZEV_UI_PICK_LIST_TESTUTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/pick_list.h"
#include "ui/pick_list_colours.h"
#include "ui/pick_list_memory_view.h"

namespace zev::ui {

// The colours start-up sets on the kit's defaults.
inline ColourSet StartUpColours() {
  ColourSet set = KitDefaultColours();
  for (int pair : {0, 1, 2, 12, 13}) set[pair] = DerivedPair(0x1F);
  set[3] = DerivedPair(0x1E);
  set[20] = DerivedPair(0x70);
  return set;
}

// Item i of a generated list: C:\DIR001 and so on.
inline Text GeneratedPath(uint16_t item) {
  char text[32];
  std::snprintf(text, sizeof text, "C:\\DIR%03u", static_cast<unsigned>(item));
  return text;
}

struct ItemCall {
  uint16_t item;
  ItemPurpose purpose;
};

class PickListFixture : public ::testing::Test {
 protected:
  // Creates (and configures as CD does) a list of `n` items whose texts come
  // from `texts` (1-based: texts[i - 1]) or, when empty, GeneratedPath.
  bool Create(uint16_t n, std::vector<Text> texts = {}, int columns = 80, int rows = 25) {
    view_ = std::make_unique<MemoryPickListView>(columns, rows);
    texts_ = std::move(texts);
    kinds_.assign(n + 1, ItemKind::kNormal);
    auto operation = [this](uint16_t item, ItemPurpose purpose, ItemKind* kind) {
      calls_.push_back(ItemCall{item, purpose});
      *kind = kinds_.at(item);
      return texts_.empty() ? GeneratedPath(item) : texts_.at(item - 1);
    };
    if (!list_.CreatePickList(*view_, PickListWindow{2, 2, 79, 14}, StartUpColours(), true, 77, n,
                              operation, CaseMapTable::BuiltIn())) {
      return false;
    }
    list_.EnableSearch();
    list_.SetItemMargins(1, 0);
    list_.AddFrameHeader(" Pick a directory ", kFrameTopLeft);
    list_.AddFrameHeader(" ZEV V  1.12    ", kFrameTopRight);
    list_.AddFrameHeader("  (c) ZEV contributors     ", kFrameBottomRight);
    list_.AddScrollBar(kFrameRightEdge, 1, n);
    return true;
  }

  // Runs the command loop over `keys`; it ends with them at the latest.
  void RunKeys(const std::vector<Key>& keys) {
    for (const Key& key : keys) view_->QueueKey(key);
    list_.RunPickList();
  }

  // Feeds `keys` one by one to the shown list, checking the invariants
  // after each.
  void Press(const std::vector<Key>& keys) {
    if (!view_->shown()) list_.ShowPickList();
    for (const Key& key : keys) {
      list_.HandleKey(key);
      Text why;
      ASSERT_TRUE(list_.CheckInvariants(&why)) << why;
    }
  }

  // Calls of the item-text operation with `purpose` since the last Forget.
  int CallsFor(ItemPurpose purpose) const {
    int count = 0;
    for (const ItemCall& call : calls_) count += call.purpose == purpose ? 1 : 0;
    return count;
  }
  void Forget() { calls_.clear(); }

  std::unique_ptr<MemoryPickListView> view_;
  PickList list_;
  std::vector<Text> texts_;
  std::vector<ItemKind> kinds_;
  std::vector<ItemCall> calls_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_TESTUTIL_H_
