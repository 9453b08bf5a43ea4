// Where the pick list stands on a screen of a given size, and what of its
// frame headers and item texts fits there. Pure computations: the model lays
// the list out with them at creation and after every resize, and the views
// fit item texts to their rows with them.
#ifndef ZEV_UI_PICK_LIST_LAYOUT_H_
#define ZEV_UI_PICK_LIST_LAYOUT_H_

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zev::ui {

// The interior rectangle, screen coordinates counted from 1.
struct PickListWindow {
  uint8_t firstColumn = 2;
  uint8_t firstRow = 2;
  uint8_t lastColumn = 79;
  uint8_t lastRow = 14;
  bool operator==(const PickListWindow&) const = default;
};

// The smallest screen a list is fitted to.
inline constexpr int kMinScreenColumns = 20;
inline constexpr int kMinScreenRows = 3;

// A list laid out on one screen. The frame is the interior enlarged by one
// on every side (by nothing for a list without a frame).
struct PickListLayout {
  PickListWindow window;  // the interior, shrunk to the rows shown
  int frameLeft = 0;
  int frameTop = 0;
  int frameRight = 0;
  int frameBottom = 0;
  int itemWidth = 0;
  int rows = 0;  // R: visible rows, the smaller of the interior height and N, at least 1
  bool operator==(const PickListLayout&) const = default;
};

// Lays out a list of `itemCount` items that asks for `wanted` and items
// `itemWidth` wide on a screen of `screenColumns` x `screenRows`. When the
// frame fits the screen the list stands exactly where it asked to. Otherwise,
// on a screen of at least kMinScreenColumns x kMinScreenRows, the same window
// is fitted to the screen from its top left corner: the frame as wide and as
// high as the screen allows (up to the size asked for), the items narrower
// by as many columns as the frame lost. False when the window is not a
// rectangle, its items are wider than it, it begins off the screen, or the
// screen is smaller than that.
[[nodiscard]] bool LayOutPickList(const PickListWindow& wanted, bool framed, int itemWidth,
                                  uint16_t itemCount, int screenColumns, int screenRows,
                                  PickListLayout* layout);

// A header as the frame holds it: its length and frame position (2 to 4
// top left, centre, right; 5 to 7 the same on the bottom).
struct HeaderRequest {
  int length = 0;
  uint8_t position = 0;
};

// The frame column (counted from 0 at the left corner) where each header
// starts on a frame `frameWidth` wide, or -1 for one that is not drawn. A
// header is drawn only where it lies between the corners without touching
// a header placed before it, so the ones asked for first stay longest as the
// frame narrows.
std::vector<int> PlaceHeaders(int frameWidth, const std::vector<HeaderRequest>& headers);

// Sanitised item text (margins included) as it is shown in a row of `width`
// display columns: whole when it fits; otherwise its beginning up to and
// including the first backslash (the drive's; nothing without one), an ellipsis (… with UTF-8,
// "..." without) and as much of its end as fits, so the last names stay in
// view. Never cut inside a character. When even the beginning and the
// ellipsis do not fit, the text's start is shown cut to the width.
Text FitItemText(const Text& shown, int width, bool utf8);

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_LAYOUT_H_
