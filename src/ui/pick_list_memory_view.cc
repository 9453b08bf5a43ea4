/*
 * Plays a terminal in memory: queued keys go in at the back and are read from the front, and
 * drawing writes into a grid addressed as grid_[row - 1][column - 1]. Show copies the grid aside
 * and Restore puts that copy back, so Show has to come before Draw for the earlier screen to
 * survive. A resize replaces the grid but leaves the saved copy at its old size until Restore
 * adjusts it.
 */
#include "ui/pick_list_memory_view.h"

#include "ui/pick_list_layout.h"

namespace zev::ui {

MemoryPickListView::MemoryPickListView(int columns, int rows, bool available)
    : columns_(columns),
      rows_(rows),
      available_(available),
      grid_(rows, std::vector<Cell>(columns, Cell{' ', 7})) {}

void MemoryPickListView::QueueText(const std::string& chars) {
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (char c : chars) keys_.push_back(Key::Char(static_cast<uint8_t>(c)));
}

void MemoryPickListView::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  grid_.assign(rows, std::vector<Cell>(columns, Cell{' ', 7}));
  keys_.push_back(Key::Named(KeyName::kResize));
}

void MemoryPickListView::SetText(int column, int row, const std::string& text) {
  for (size_t i = 0; i < text.size() && column - 1 + static_cast<int>(i) < columns_; ++i) {
    grid_[row - 1][column - 1 + i].ch = static_cast<uint8_t>(text[i]);
  }
}

bool MemoryPickListView::ScreenSize(int* columns, int* rows) {
  if (!available_) return false;
  *columns = columns_;
  *rows = rows_;
  return true;
}

bool MemoryPickListView::Show() {
  if (!available_) return false;
  saved_ = grid_;
  shown_ = true;
  ++showCount_;
  return true;
}

void MemoryPickListView::Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
                              const std::vector<int>& changedRows) {
  ++draws_;
  lastChanged_.clear();
  // A pair with no entry in attributes is drawn with attribute 0.
  auto attributeOf = [&attributes](uint8_t pair) {
    return pair < attributes.size() ? attributes[pair] : uint8_t{0};
  };
  for (int index : changedRows) {
    const ScreenRow& line = screen.rows[index];
    const int row = screen.top + index;
    // Recorded before the bounds check, so rows off the screen are reported as well.
    lastChanged_.push_back(row);
    if (row < 1 || row > rows_) continue;
    std::vector<Cell>& cells = grid_[row - 1];
    for (size_t i = 0; i < line.cells.size(); ++i) {
      const int column = screen.left + static_cast<int>(i);
      if (column < 1 || column > columns_) continue;
      cells[column - 1] = Cell{line.cells[i].glyph, attributeOf(line.cells[i].pair)};
    }
    if (!line.hasText) continue;
    // One byte to a column: what a terminal without UTF-8 shows, fitted and
    // padded.
    const Text shown = FitItemText(line.text, line.textWidth, false);
    // Text goes over the cells just written, and blanks fill the row up to textWidth, so the rest
    // of a longer earlier text is wiped.
    for (int i = 0; i < line.textWidth; ++i) {
      const int column = line.textColumn + i;
      if (column < 1 || column > columns_) continue;
      const uint8_t ch = i < static_cast<int>(shown.size()) ? shown[i] : ' ';
      cells[column - 1] = Cell{ch, attributeOf(line.textPair)};
    }
  }
}

Key MemoryPickListView::ReadKey() {
  if (keys_.empty()) return Key::Named(KeyName::kNone);
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void MemoryPickListView::Restore() {
  if (shown_) {
    // What was there before, on the screen as large as it is now.
    grid_ = saved_;
    // Rows gained here start empty and are filled with blanks by the loop below, while surplus
    // rows and columns are cut off.
    grid_.resize(rows_);
    for (std::vector<Cell>& row : grid_) row.resize(columns_, Cell{' ', 7});
  }
  shown_ = false;
  // Counts calls, including those made when nothing was shown.
  ++restoreCount_;
}

uint8_t MemoryPickListView::CharAt(int column, int row) const {
  return grid_[row - 1][column - 1].ch;
}

uint8_t MemoryPickListView::AttributeAt(int column, int row) const {
  return grid_[row - 1][column - 1].attribute;
}

std::string MemoryPickListView::RowText(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last && column <= columns_; ++column) {
    text.push_back(static_cast<char>(CharAt(column, row)));
  }
  return text;
}

}  // namespace zev::ui
