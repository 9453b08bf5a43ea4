// The pick list's life cycle and its picture: creation and layout, the frame
// with its headers and scroll bar, item rows, and the endings. The command
// loop's keys, movement and search are in pick_list_commands.cc.
#include "ui/pick_list.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "platform/dos/glyphs.h"

namespace zev::ui {
namespace {

// Code-page-437 characters of the frame and the scroll bar.
using platform::Glyph;
using platform::GlyphCode;
constexpr uint8_t kTopLeft = GlyphCode(Glyph::kFrameTopLeft);
constexpr uint8_t kTopRight = GlyphCode(Glyph::kFrameTopRight);
constexpr uint8_t kBottomLeft = GlyphCode(Glyph::kFrameBottomLeft);
constexpr uint8_t kBottomRight = GlyphCode(Glyph::kFrameBottomRight);
constexpr uint8_t kHorizontal = GlyphCode(Glyph::kFrameHorizontal);
constexpr uint8_t kVertical = GlyphCode(Glyph::kFrameVertical);
constexpr uint8_t kArrowUp = GlyphCode(Glyph::kArrowUp);
constexpr uint8_t kArrowDown = GlyphCode(Glyph::kArrowDown);
constexpr uint8_t kTrack = GlyphCode(Glyph::kScrollTrack);
constexpr uint8_t kSlider = GlyphCode(Glyph::kScrollThumb);

}  // namespace

// A list destroyed while still on screen gives the screen back. The view is only pointed to, not
// owned, so it must outlive a list that is shown.
PickList::~PickList() {
  if (shown_ && view_ != nullptr) view_->Restore();
}

// Resets every setting, then computes the layout; nothing is drawn until RunPickList. On failure
// created_ stays false, status_ tells why, and RunPickList would end at once with kQuit.
bool PickList::CreatePickList(PickListView& view, const PickListWindow& window,
                              const ColourSet& colours, bool framed, uint8_t itemWidth,
                              uint16_t itemCount, ItemTextOperation itemText,
                              const CaseMapTable& caseMap) {
  assert(!created_);
  status_ = kPickListOk;
  statusHint_.clear();
  view_ = &view;
  wanted_ = window;
  framed_ = framed;
  colours_ = colours;
  caseMap_ = caseMap;
  itemCount_ = itemCount;
  itemText_ = std::move(itemText);
  // A width of 0 means the full window: columns 5 to 24 give 20. A window whose last column lies
  // before its first gives 0 at the least, not a wrapped unsigned value.
  wantedItemWidth_ =
      itemWidth != 0
          ? itemWidth
          : static_cast<uint8_t>(std::max(0, window.lastColumn - window.firstColumn + 1));
  // Margins, search, headers and scroll bar start out off, so they have to be set after this call;
  // anything set before it is lost here.
  leftMargin_ = rightMargin_ = 0;
  searchEnabled_ = false;
  search_.clear();
  prefix_ = 0;
  ending_ = EndingCommand::kNone;
  headers_.clear();
  barWanted_ = scrollBar_ = false;
  sliderRow_ = 0;
  onScreen_ = true;
  // Items are numbered from 1. Number 0 is kept for the empty list, and CheckInvariants holds both
  // fields to that.
  current_ = top_ = itemCount > 0 ? 1 : 0;

  int screenColumns = 0;
  int screenRows = 0;
  bool fits = false;
  if (!view.ScreenSize(&screenColumns, &screenRows)) {
    statusHint_ = view.NoScreenReason();
  } else {
    // The picture's rows are allocated in ApplyLayout. When memory runs out, a half-built picture
    // is dropped and the caller gets a status instead of an exception.
    try {
      fits = ApplyLayout(screenColumns, screenRows);
    } catch (const std::bad_alloc&) {
      screen_.rows.clear();
      status_ = kPickListNoMemory;
      return false;
    }
    if (!fits) {
      statusHint_ = "The terminal has " + DecimalText(screenColumns) + " columns and " +
                    DecimalText(screenRows) + " rows; the pick list needs at least " +
                    DecimalText(kMinScreenColumns) + " and " + DecimalText(kMinScreenRows);
    }
  }
  if (!fits) {
    status_ = kPickListDoesNotFit;
    return false;
  }
  changed_.reserve(screen_.rows.size());
  created_ = true;
  return true;
}

// Computes the layout into a local first, so a screen that is too small leaves the old layout and
// picture untouched. On success the picture is new and blank, and the caller has to draw the frame
// and the rows again.
bool PickList::ApplyLayout(int columns, int rows) {
  PickListLayout layout;
  if (!LayOutPickList(wanted_, framed_, wantedItemWidth_, itemCount_, columns, rows, &layout)) {
    return false;
  }
  layout_ = layout;
  window_ = layout.window;
  rows_ = layout.rows;
  itemWidth_ = layout.itemWidth;
  screen_.left = layout.frameLeft;
  screen_.top = layout.frameTop;
  // Both edges belong to the frame, hence the + 1: top 3 and bottom 12 make 10 rows.
  screen_.rows.assign(layout.frameBottom - layout.frameTop + 1, ScreenRow{});
  for (ScreenRow& row : screen_.rows) {
    row.cells.assign(layout.frameRight - layout.frameLeft + 1, ScreenCell{});
  }
  rowKinds_.assign(rows_, ItemKind::kNormal);
  // The bar takes one row for each arrow and needs at least one row of track between them.
  scrollBar_ = barWanted_ && rows_ >= 3;
  // The new picture holds no slider yet. A remembered row would make DrawSlider skip the drawing
  // or index by the old layout.
  sliderRow_ = 0;
  // The current item stays; the top item moves as little as keeps it shown.
  if (itemCount_ > 0) {
    // With 50 items, item 50 current and top 41, growing from 10 to 20 rows gives lastTop 31. The
    // first clamp keeps 41, the second pulls it back to 31, so no row stays blank. The second
    // needs rows_ to be no more than itemCount_, or its bounds would cross.
    const int lastTop = itemCount_ - rows_ + 1;
    const int top = std::clamp<int>(top_, current_ - rows_ + 1, current_);
    top_ = static_cast<uint16_t>(std::clamp(top, 1, lastTop));
  }
  return true;
}

void PickList::Relayout() {
  int columns = 0;
  int rows = 0;
  onScreen_ = view_->ScreenSize(&columns, &rows) && ApplyLayout(columns, rows);
  // Marks made before the resize are indexes into the old picture and mean nothing in the new one.
  changed_.clear();
  if (!onScreen_) {
    // Nothing is drawn on a screen too small for the list; the view is told
    // so with an empty picture.
    std::vector<uint8_t> attributes(colours_.size());
    view_->Draw(PickListScreen{}, attributes, {});
    return;
  }
  // The frame comes before the items because BuildFrame(true) blanks the interior cells and would
  // wipe the colours of rows already drawn.
  BuildFrame(true);
  for (int row = 1; row <= rows_; ++row) DrawItemRow(row);
  DrawSlider();
  allChanged_ = true;
  Flush();
}

void PickList::EnableSearch() { searchEnabled_ = true; }

// Only stores the widths. DrawItemRow adds them as spaces around the text, so rows already drawn
// keep their old margins until drawn again.
void PickList::SetItemMargins(uint8_t left, uint8_t right) {
  leftMargin_ = left;
  rightMargin_ = right;
}

void PickList::AddFrameHeader(const Text& text, uint8_t position) {
  if (!created_ || !framed_ || position < kFrameTopLeft || position > kFrameBottomRight) return;
  // No frame is wider than the screen's 255 columns.
  if (text.empty() || text.size() > 253) return;
  // Headers are kept rather than drawn once, because BuildFrame places all of them together and
  // runs again after each change of layout.
  headers_.push_back(Header{text, position});
  if (shown_) {
    BuildFrame(false);
    Flush();
  }
}

void PickList::AddScrollBar(uint8_t position, uint16_t low, uint16_t high) {
  // Only the right edge is offered: a list of one column has no use for a
  // horizontal bar. Between the corners lie R rows; the bar needs three.
  if (!created_ || !framed_ || position != kFrameRightEdge || itemCount_ == 0) return;
  barWanted_ = true;
  scrollBar_ = rows_ >= 3;
  if (!scrollBar_) return;
  barLow_ = low;
  // High is never below low, which keeps the clamp bounds in SliderRow in order and its span at 0
  // or more.
  barHigh_ = std::max(low, high);
  if (shown_) {
    BuildFrame(false);
    Flush();
  }
}

// Gives the slider's row on the screen, not in the picture; 0 means no bar. The + 2 passes the
// frame's top edge and the up arrow. With top 4, 10 rows, range 1 to 50 and item 25, the offset is
// 24 * 7 / 49 = 3, so row 9. Item 50 gives offset 7 and row 13, just above the down arrow in row
// 14.
int PickList::SliderRow() const {
  if (!scrollBar_) return 0;
  const int32_t c = std::clamp<int32_t>(current_, barLow_, barHigh_);
  const int32_t span = barHigh_ - barLow_;
  const int32_t offset = span == 0 ? 0 : (c - barLow_) * (rows_ - 3) / span;
  return screen_.top + 2 + offset;
}

void PickList::RunPickList() {
  // Without a successful creation there may be no view at all, so this path ends without a tone.
  if (!created_) {
    ending_ = EndingCommand::kQuit;
    return;
  }
  ending_ = EndingCommand::kNone;
  ShowPickList();
  if (!shown_ || itemCount_ == 0) {
    // The one error a running list can meet: nothing to choose from.
    view_->Tone();
    ending_ = EndingCommand::kQuit;
    return;
  }
  // The loop has no body: HandleKey does all the work and returns false to end it.
  while (HandleKey(view_->ReadKey())) {
  }
}

// Clearing shown_ pairs each successful Show with one Restore, so a second call or the destructor
// does nothing more. The list stays created and can be run again.
void PickList::ErasePickList() {
  if (!shown_) return;
  view_->Restore();
  shown_ = false;
}

EndingCommand PickList::PickListEnding() const {
  // Anything but a selection counts as quitting, including kNone before the list has run.
  return ending_ == EndingCommand::kSelect ? EndingCommand::kSelect : EndingCommand::kQuit;
}

uint16_t PickList::ChosenItem() const { return current_; }

// Asks the callback again with kResult, so the answer may differ from the text drawn with kDraw.
// It has to be called before DisposePickList, which drops the callback; after that the result is
// empty.
Text PickList::ChosenItemText() const {
  if (!created_ || current_ == 0) return Text();
  ItemKind kind = ItemKind::kNormal;
  return CutText(itemText_(current_, ItemPurpose::kResult, &kind));
}

void PickList::DisposePickList() {
  // The screen is restored first, while the list still counts as created. Clearing created_ then
  // allows another CreatePickList; current_ is left alone, so ChosenItem still answers.
  ErasePickList();
  created_ = false;
  itemText_ = nullptr;
  headers_.clear();
  screen_.rows.clear();
  screen_.rows.shrink_to_fit();
  rowKinds_.clear();
  changed_.clear();
  barWanted_ = scrollBar_ = false;
}

// Changes nothing in the list. The reason is written only on failure, and why may be null.
bool PickList::CheckInvariants(Text* why) const {
  auto fail = [why](const char* text) {
    if (why != nullptr) *why = text;
    return false;
  };
  const int height = window_.lastRow - window_.firstRow + 1;
  if (rows_ != height || rows_ < 1) return fail("visible rows differ from the window");
  if (itemCount_ == 0) {
    if (current_ != 0 || top_ != 0) return fail("an empty list has a current item");
  } else {
    if (current_ < 1 || current_ > itemCount_) return fail("current item out of range");
    // The last page must be full: 50 items in 10 rows allow a top item of 41 at most.
    if (top_ < 1 || top_ > itemCount_ - rows_ + 1) return fail("top item out of range");
    if (current_ < top_ || current_ > top_ + rows_ - 1) return fail("current item not shown");
    if (rows_ != std::min<int>(rows_, itemCount_)) return fail("more rows than items");
  }
  if (search_.size() > kMaxSearch) return fail("search text too long");
  return true;
}

// ---- The picture ----

void PickList::ShowPickList() {
  // shown_ is set only once Show has succeeded, so a view that could not be opened is never
  // restored.
  if (!created_ || shown_ || !view_->Show()) return;
  shown_ = true;
  BuildFrame(true);
  for (int row = 1; row <= rows_; ++row) DrawItemRow(row);
  if (itemCount_ > 0) PassSkippedItems(true);
  // The slider follows the skipping step because its row is worked out from current_ as that step
  // leaves it.
  DrawSlider();
  allChanged_ = true;
  Flush();
}

// With clearInterior false the item cells are kept, so a header or bar can be added to a list on
// screen without asking for the item texts again.
void PickList::BuildFrame(bool clearInterior) {
  const int width = static_cast<int>(screen_.rows.front().cells.size());
  for (int r = 0; r < static_cast<int>(screen_.rows.size()); ++r) {
    std::vector<ScreenCell>& cells = screen_.rows[r].cells;
    const bool topRow = framed_ && r == 0;
    const bool bottomRow = framed_ && r == static_cast<int>(screen_.rows.size()) - 1;
    for (int col = 0; col < width; ++col) {
      const bool edge = framed_ && (col == 0 || col == width - 1);
      uint8_t glyph = ' ';
      if (topRow) {
        glyph = col == 0 ? kTopLeft : col == width - 1 ? kTopRight : kHorizontal;
      } else if (bottomRow) {
        glyph = col == 0 ? kBottomLeft : col == width - 1 ? kBottomRight : kHorizontal;
      } else if (edge) {
        glyph = kVertical;
      }
      if (topRow || bottomRow || edge) {
        cells[col] = ScreenCell{glyph, kPairFrame};
      } else if (clearInterior) {
        cells[col] = ScreenCell{' ', kPairInterior};
      }
    }
  }
  if (framed_) {
    std::vector<HeaderRequest> requests;
    for (const Header& header : headers_) {
      requests.push_back(HeaderRequest{static_cast<int>(header.text.size()), header.position});
    }
    const std::vector<int> starts = PlaceHeaders(width, requests);
    for (size_t h = 0; h < headers_.size(); ++h) {
      const Header& header = headers_[h];
      const int length = static_cast<int>(header.text.size());
      const int start = starts[h];
      // A negative start marks a header that gets no place; it is left out of this picture but
      // stays in headers_.
      if (start < 0) continue;
      // Relies on the top positions being numbered up to kFrameTopRight and the bottom ones after
      // it.
      const bool top = header.position <= kFrameTopRight;
      std::vector<ScreenCell>& cells = (top ? screen_.rows.front() : screen_.rows.back()).cells;
      for (int i = 0; i < length; ++i) {
        cells[start + i] = ScreenCell{static_cast<uint8_t>(header.text[i]), kPairHeader};
      }
    }
  }
  if (scrollBar_) {
    for (int row = 1; row <= rows_; ++row) {
      // The bar replaces the right frame edge. Row 0 is the top edge, so item row numbers index
      // the picture directly here.
      ScreenCell& cell = screen_.rows[row].cells[width - 1];
      if (row == 1) {
        cell = ScreenCell{kArrowUp, kPairScrollArrows};
      } else if (row == rows_) {
        cell = ScreenCell{kArrowDown, kPairScrollArrows};
      } else {
        cell = ScreenCell{kTrack, kPairScrollTrack};
      }
    }
    // The track has just been drawn over the old slider. Without this reset DrawSlider would find
    // the row unchanged and leave the bar without one.
    sliderRow_ = 0;
    DrawSlider();
  }
  allChanged_ = true;
}

void PickList::DrawItemRow(int row) {
  ScreenRow& line = screen_.rows[RowIndex(row)];
  const int first = window_.firstColumn - screen_.left;
  const int width = window_.lastColumn - window_.firstColumn + 1;
  const uint16_t item = static_cast<uint16_t>(top_ + row - 1);
  // The whole window width is blanked, since the item may be narrower and the row may have held
  // another item.
  for (int i = 0; i < width; ++i) line.cells[first + i] = ScreenCell{' ', kPairInterior};
  line.hasText = false;
  line.text.clear();
  if (itemCount_ > 0 && item <= itemCount_) {
    ItemKind kind = ItemKind::kNormal;
    const Text text = CutText(itemText_(item, ItemPurpose::kDraw, &kind));
    // The kind is remembered so that RecolourItemRow can pick colours without calling the
    // callback; it must be stored before that call below.
    rowKinds_[row - 1] = kind;
    line.hasText = true;
    line.text = Text(leftMargin_, ' ') + text + Text(rightMargin_, ' ');
    // The text travels beside the cells, which hold only blanks and colours. Its column is counted
    // from the screen's edge, whereas first is counted from the frame's.
    line.textColumn = window_.firstColumn;
    line.textWidth = itemWidth_;
    RecolourItemRow(row);
  }
  MarkChanged(RowIndex(row));
}

// Changes only the colours of a row already drawn, across itemWidth_ cells; a row without an item
// is left alone.
void PickList::RecolourItemRow(int row) {
  ScreenRow& line = screen_.rows[RowIndex(row)];
  if (!line.hasText) return;
  const uint16_t item = static_cast<uint16_t>(top_ + row - 1);
  const uint8_t pair = RowPair(item, rowKinds_[row - 1]);
  line.textPair = pair;
  const int first = window_.firstColumn - screen_.left;
  for (int i = 0; i < itemWidth_; ++i) line.cells[first + i].pair = pair;
  MarkChanged(RowIndex(row));
}

uint8_t PickList::RowPair(uint16_t item, ItemKind kind) const {
  const bool current = item == current_;
  switch (kind) {
    case ItemKind::kNormal:
      break;
    case ItemKind::kSkipped:
      // A skipped item that is current looks like any normal current item; only the alternate and
      // unselectable kinds have a highlight of their own.
      return current ? kPairHighlight : kPairSkipped;
    case ItemKind::kUnselectable:
    case ItemKind::kAlternate:
      return current ? kPairAlternateHighlight : kPairAlternate;
  }
  return current ? kPairHighlight : kPairInterior;
}

void PickList::DrawSlider() {
  if (!scrollBar_) return;
  const int width = static_cast<int>(screen_.rows.front().cells.size());
  const int row = SliderRow();
  // Several items can share one slider row: in a range of 1 to 50 over 10 rows, items 24 and 25
  // both give offset 3, and nothing is redrawn.
  if (row == sliderRow_) return;
  if (sliderRow_ != 0) {
    screen_.rows[sliderRow_ - screen_.top].cells[width - 1] = ScreenCell{kTrack, kPairScrollTrack};
    MarkChanged(sliderRow_ - screen_.top);
  }
  screen_.rows[row - screen_.top].cells[width - 1] = ScreenCell{kSlider, kPairScrollSlider};
  MarkChanged(row - screen_.top);
  sliderRow_ = row;
}

// Takes an index into screen_.rows, not a screen row. One row can be marked by both its item and
// the slider, yet is listed once.
void PickList::MarkChanged(int index) {
  if (std::find(changed_.begin(), changed_.end(), index) == changed_.end()) {
    changed_.push_back(index);
  }
}

void PickList::Flush() {
  // Returns before the marks are cleared, so changes made while nothing can be drawn are kept.
  if (!shown_ || !onScreen_) return;
  // Colour or monochrome is decided each time the list is drawn.
  const bool mono = view_->UseMonochrome();
  // The view gets one attribute per colour pair, and a cell's pair number is the index into this
  // table.
  std::vector<uint8_t> attributes(colours_.size());
  for (size_t i = 0; i < colours_.size(); ++i) {
    attributes[i] = mono ? colours_[i].mono : colours_[i].colour;
  }
  if (allChanged_) {
    changed_.clear();
    for (int i = 0; i < static_cast<int>(screen_.rows.size()); ++i) changed_.push_back(i);
  }
  std::sort(changed_.begin(), changed_.end());
  view_->Draw(screen_, attributes, changed_);
  changed_.clear();
  allChanged_ = false;
}

}  // namespace zev::ui
