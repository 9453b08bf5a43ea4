// The pick list: a framed window of items 1 to N through which the user moves
// with the cursor keys or by typing the beginning of an item, ended by Enter
// (select) or Escape (quit). The model owns the current and top item, the
// search text and the frame's picture; item texts are never kept: the
// caller's item-text operation is asked on every draw, for every search
// candidate and once for the result. A PickListView paints and reads keys.
#ifndef ZEV_UI_PICK_LIST_H_
#define ZEV_UI_PICK_LIST_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "ui/pick_list_layout.h"
#include "ui/pick_list_view.h"

namespace zev::ui {

// Why the list asks for an item's text.
enum class ItemPurpose : uint8_t { kDraw, kSearch, kResult, kKindTest };

// How an item behaves; the list presets kNormal before every call.
enum class ItemKind : uint8_t {
  kNormal,
  kSkipped,       // passed over by movement, never matches a search; pair 21
  kUnselectable,  // Enter is ignored on it; drawn in pairs 23 and 24
  kAlternate,     // drawn in pairs 23 and 24
};

// The caller's item-text operation: the text (at most 255 characters) of
// item `item` (1 to N). It must give the same answer every time and be cheap
// enough to be called once per visible row at every redraw.
using ItemTextOperation = std::function<Text(uint16_t item, ItemPurpose purpose, ItemKind* kind)>;

// How the command loop ended.
enum class EndingCommand : uint8_t { kNone, kSelect, kQuit };

// Frame positions of headers (2 to 7) and scroll bars (4 to 7).
enum FramePosition : uint8_t {
  kFrameTopLeft = 2,
  kFrameTopCentre = 3,
  kFrameTopRight = 4,
  kFrameBottomLeft = 5,
  kFrameBottomCentre = 6,
  kFrameBottomRight = 7,
  kFrameRightEdge = 7,  // a scroll bar's position
};

// PickListStatus values.
inline constexpr uint16_t kPickListOk = 0;
inline constexpr uint16_t kPickListNoMemory = 8;
inline constexpr uint16_t kPickListDoesNotFit = 8100;

// The search text holds at most this many characters.
inline constexpr size_t kMaxSearch = 15;

// Colour pairs the list draws with.
enum ColourPairNumber : uint8_t {
  kPairInterior = 0,
  kPairFrame = 2,
  kPairHeader = 3,
  kPairScrollTrack = 12,
  kPairScrollSlider = 13,
  kPairScrollArrows = 14,
  kPairHighlight = 20,
  kPairSkipped = 21,
  kPairAlternate = 23,
  kPairAlternateHighlight = 24,
};

class PickList {
 public:
  PickList() = default;
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;
  // Erases the list if it is still on the screen.
  ~PickList();

  // Sets the list up for `itemCount` items (0 is accepted) in `window`,
  // drawn on `view`, with `colours` and `caseMap` (for the search). Returns
  // true when created; otherwise PickListStatus is 8 (no memory for the
  // buffers) or 8100 (the frame does not fit the view's screen, or there is
  // no screen). A screen smaller than the frame but at least 20 x 3 takes
  // the window fitted to it (see LayOutPickList). Nothing is drawn yet.
  // REQUIRES: `view` outlives the list; the list is not created already.
  [[nodiscard]] bool CreatePickList(PickListView& view, const PickListWindow& window,
                                    const ColourSet& colours, bool framed, uint8_t itemWidth,
                                    uint16_t itemCount, ItemTextOperation itemText,
                                    const CaseMapTable& caseMap);
  // Typed characters search the list; without this they are ignored.
  void EnableSearch();
  // Blanks put before and after every item's text when it is drawn.
  void SetItemMargins(uint8_t left, uint8_t right);
  // Places `text` on the frame at `position` (2 to 7), in the header pair.
  // It is drawn only while it fits between the corners without touching a
  // header added before it (see PlaceHeaders).
  void AddFrameHeader(const Text& text, uint8_t position);
  // A scroll bar on the right edge (position 7) for the range `low` to
  // `high`. Dropped quietly when the list has no frame or no items; drawn
  // only while three rows or more lie between the corners.
  void AddScrollBar(uint8_t position, uint16_t low, uint16_t high);
  // Shows the list (if not yet shown) and runs the command loop until Enter
  // or Escape ends it. The list stays on the screen.
  void RunPickList();
  // Removes the list from the screen, putting back what was there.
  void ErasePickList();
  // kSelect when the loop ended with Enter; kQuit otherwise.
  EndingCommand PickListEnding() const;
  // The current item's number, 1 to N (0 for an empty list).
  uint16_t ChosenItem() const;
  // The current item's text, asked with the purpose result, without margins.
  Text ChosenItemText() const;
  // Releases the list's buffers; the list can be created again.
  void DisposePickList();
  uint16_t PickListStatus() const { return status_; }
  // Why creation failed with 8100, as one line for the user (the view's
  // reason, or the screen's size against the smallest the list takes);
  // empty otherwise.
  const Text& StatusHint() const { return statusHint_; }

  // Shows the list without running the loop (RunPickList does this first).
  void ShowPickList();

  // The command loop's single step, for the loop and for tests: looks `key`
  // up in the key table (holding a ^Q or ^K prefix for the next key) and
  // carries out its command. A resize lays the list out again for the
  // view's new size and redraws it whole, keeping the current item; on a
  // screen too small for it nothing is drawn until one comes that is large
  // enough. Returns false once the loop has ended.
  // REQUIRES: the list is shown.
  bool HandleKey(Key key);

  // Read-only state, for tests and for the view's callers.
  uint16_t ItemCount() const { return itemCount_; }
  uint16_t CurrentItem() const { return current_; }
  uint16_t TopItem() const { return top_; }
  int VisibleRows() const { return rows_; }
  bool Wrapping() const { return itemCount_ <= rows_; }
  // The search text upper-cased whole, as items are compared with it.
  Text SearchText() const { return UpperText(search_, caseMap_); }
  bool HasScrollBar() const { return scrollBar_; }
  const PickListScreen& Screen() const { return screen_; }
  // False while the screen is too small for the list (after a resize).
  bool OnScreen() const { return onScreen_; }
  const PickListLayout& Layout() const { return layout_; }
  // The screen row of the scroll bar's slider (0 without a scroll bar).
  int SliderRow() const;
  // Checks the numbered invariants; false (and `why`) when one is broken.
  //  1. 1 <= current <= N, or current = top = 0 when N = 0.
  //  2. 1 <= top <= N - R + 1, and top <= current <= top + R - 1.
  //  3. R = max(1, min(interior height, N)); the search text has <= 15 chars.
  bool CheckInvariants(Text* why) const;

 private:
  struct Header {
    Text text;
    uint8_t position;
  };
  enum class Command : uint8_t;

  Command LookUp(Key key, uint8_t* typed);
  // Does what a key looked up as `command` asks (`typed`: its character).
  void PerformCommand(Command command, uint8_t typed);
  void MovePrevious();
  void MoveNext();
  void MovePageUp();
  void MovePageDown();
  void PassSkippedItems(bool forward);
  void Search(uint8_t typed);
  // Makes `item` current with `top` as the top item and redraws what changed.
  void MoveTo(uint16_t item, uint16_t top);

  // Lays the list out for a screen of `columns` x `rows` (screen_ takes the
  // frame's size, top_ moves so that the current item stays shown); false
  // when it does not fit. Nothing is drawn.
  bool ApplyLayout(int columns, int rows);
  void Relayout();
  void BuildFrame(bool clearInterior);
  void DrawItemRow(int row);  // row 1 to R
  void RecolourItemRow(int row);
  void DrawSlider();
  void Flush();
  void MarkChanged(int screenRow);
  uint8_t RowPair(uint16_t item, ItemKind kind) const;
  // Index in screen_.rows of item row `row` (1 to R).
  int RowIndex(int row) const { return framed_ ? row : row - 1; }

  PickListView* view_ = nullptr;
  bool created_ = false;
  bool shown_ = false;
  uint16_t status_ = kPickListOk;
  PickListWindow wanted_;  // the window asked for
  uint8_t wantedItemWidth_ = 0;
  PickListLayout layout_;
  PickListWindow window_;  // the interior as laid out
  bool onScreen_ = true;
  Text statusHint_;
  bool framed_ = true;
  ColourSet colours_{};
  CaseMapTable caseMap_ = CaseMapTable::BuiltIn();
  int itemWidth_ = 0;
  uint8_t leftMargin_ = 0;
  uint8_t rightMargin_ = 0;
  uint16_t itemCount_ = 0;
  int rows_ = 1;
  uint16_t current_ = 0;
  uint16_t top_ = 0;
  bool searchEnabled_ = false;
  Text search_;
  uint8_t prefix_ = 0;  // ^Q or ^K waiting for its second key
  EndingCommand ending_ = EndingCommand::kNone;
  ItemTextOperation itemText_;
  std::vector<Header> headers_;
  bool barWanted_ = false;
  bool scrollBar_ = false;  // wanted and fits the layout
  uint16_t barLow_ = 1;
  uint16_t barHigh_ = 1;
  int sliderRow_ = 0;               // screen row where the slider is drawn (0: not yet)
  std::vector<ItemKind> rowKinds_;  // kind of each drawn row, for Enter and recolouring
  PickListScreen screen_;
  std::vector<int> changed_;
  bool allChanged_ = false;
};

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_H_
