/*
 * Fits a pick list to a screen by arithmetic alone, with no drawing and no state kept between
 * calls. The layout step settles the interior first and derives the frame edges from it. Header
 * placement then needs only a frame width, and item fitting only a row width, so both can be
 * repeated after a resize.
 */
#include "ui/pick_list_layout.h"

#include <algorithm>

#include "platform/dos/console.h"

namespace zev::ui {

bool LayOutPickList(const PickListWindow& wanted, bool framed, int itemWidth, uint16_t itemCount,
                    int screenColumns, int screenRows, PickListLayout* layout) {
  const int border = framed ? 1 : 0;
  const int interiorWidth = wanted.lastColumn - wanted.firstColumn + 1;
  const int interiorHeight = wanted.lastRow - wanted.firstRow + 1;
  const int left = wanted.firstColumn - border;
  const int top = wanted.firstRow - border;
  if (interiorWidth < 1 || interiorHeight < 1 || itemWidth < 1 || itemWidth > interiorWidth ||
      left < 1 || top < 1) {
    return false;
  }
  // Built aside so that a refusal further down leaves the caller's layout untouched.
  PickListLayout out;
  // An empty list still gets one row.
  out.rows = std::max(1, std::min<int>(interiorHeight, itemCount));
  // The window shrinks to its items; the frame must lie wholly on the screen.
  if (wanted.lastColumn + border <= screenColumns &&
      wanted.firstRow + out.rows - 1 + border <= screenRows) {
    out.window = wanted;
    out.itemWidth = itemWidth;
  } else {
    // Three rows leave a framed list one interior row.
    if (screenColumns < kMinScreenColumns || screenRows < kMinScreenRows) return false;
    const int frameWidth = std::min(screenColumns, interiorWidth + 2 * border);
    const int frameHeight = std::min(screenRows, interiorHeight + 2 * border);
    const int fittedHeight = frameHeight - 2 * border;
    out.rows = std::max(1, std::min<int>(fittedHeight, itemCount));
    // The casts cannot overflow: the fitted last column never exceeds the one asked for.
    out.window.firstColumn = static_cast<uint8_t>(1 + border);
    out.window.firstRow = static_cast<uint8_t>(1 + border);
    out.window.lastColumn = static_cast<uint8_t>(frameWidth - border);
    // Interior 2 to 79 framed on 40 columns: the frame drops from 80 to 40, so items of 77 become
    // 37.
    out.itemWidth = std::max(1, itemWidth - (interiorWidth + 2 * border - frameWidth));
  }
  out.window.lastRow = static_cast<uint8_t>(out.window.firstRow + out.rows - 1);
  out.frameLeft = out.window.firstColumn - border;
  out.frameTop = out.window.firstRow - border;
  out.frameRight = out.window.lastColumn + border;
  out.frameBottom = out.window.lastRow + border;
  *layout = out;
  return true;
}

std::vector<int> PlaceHeaders(int frameWidth, const std::vector<HeaderRequest>& headers) {
  std::vector<int> starts(headers.size(), -1);
  for (size_t i = 0; i < headers.size(); ++i) {
    const HeaderRequest& header = headers[i];
    const bool top = header.position <= 4;
    // Bottom positions 5 to 7 map onto 2 to 4.
    const int kind = top ? header.position : header.position - 3;
    const int length = header.length;
    int start = 1;  // right after the left corner
    if (kind == 3) start = 1 + (frameWidth - 2 - length) / 2;
    if (kind == 4) start = frameWidth - 1 - length;  // ends right before the corner
    const int end = start + length - 1;
    if (length < 1 || start < 1 || end > frameWidth - 2) continue;
    bool touches = false;
    for (size_t j = 0; j < i; ++j) {
      // Undrawn headers block nothing, and the top and bottom edges do not compete.
      if (starts[j] < 0 || (headers[j].position <= 4) != top) continue;
      const int otherEnd = starts[j] + headers[j].length - 1;
      // The extra column demands a gap: after a header ending at 18, a start at 19 touches but 20
      // does not.
      touches |= start <= otherEnd + 1 && end + 1 >= starts[j];
    }
    if (!touches) starts[i] = start;
  }
  return starts;
}

Text FitItemText(const Text& shown, int width, bool utf8) {
  // A negative width would become huge when cast to unsigned.
  const size_t columns = static_cast<size_t>(std::max(0, width));
  if (platform::DisplayColumns(shown, utf8) <= columns) return shown;
  const Text ellipsis = utf8 ? "\xe2\x80\xa6" : "...";
  const size_t backslash = shown.find('\\');
  const Text head = backslash == Text::npos ? Text() : shown.substr(0, backslash + 1);
  const size_t used = platform::DisplayColumns(head, utf8) + (utf8 ? 1 : 3);
  // At equality the head and ellipsis still fit, with no tail.
  if (used > columns) return platform::CutToColumns(shown, columns, utf8);
  // Searching past the head keeps the drive from appearing twice.
  return head + ellipsis +
         platform::EndInColumns(std::string_view(shown).substr(head.size()), columns - used, utf8);
}

}  // namespace zev::ui
