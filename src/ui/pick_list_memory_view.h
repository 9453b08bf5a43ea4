// An in-memory screen and keyboard for the pick list, so that the list (and
// CD, which drives it) can run inside a test without a terminal: keys come
// from a queue, every Draw is kept as a grid of cells, tones are counted.
// When the queue runs dry ReadKey answers kNone, which ends the loop.
#ifndef ZEV_UI_PICK_LIST_MEMORY_VIEW_H_
#define ZEV_UI_PICK_LIST_MEMORY_VIEW_H_

#include <deque>
#include <string>
#include <vector>

#include "ui/pick_list_view.h"

namespace zev::ui {

class MemoryPickListView : public PickListView {
 public:
  // A screen of `columns` x `rows`; `available` false plays a missing terminal.
  MemoryPickListView(int columns = 80, int rows = 25, bool available = true);

  void QueueKey(Key key) { keys_.push_back(key); }
  void QueueText(const std::string& chars);  // each byte as a character key
  void SetMonochrome(bool mono) { mono_ = mono; }
  // The screen takes a new size, is cleared, and the next key read is
  // kResize (after the keys already queued), as a terminal's resize comes.
  void Resize(int columns, int rows);
  // Puts `text` on the screen at `column`, `row` (from 1), as if written before.
  void SetText(int column, int row, const std::string& text);

  bool ScreenSize(int* columns, int* rows) override;
  bool Show() override;
  void Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
            const std::vector<int>& changedRows) override;
  bool UseMonochrome() override { return mono_; }
  Key ReadKey() override;
  void Tone() override { ++tones_; }
  void Restore() override;

  // The character at screen `column`, `row` (from 1): a code-page-437 code,
  // or for an item row's text the byte drawn there (blank beyond the text).
  uint8_t CharAt(int column, int row) const;
  // The attribute byte at `column`, `row` (7 where nothing was drawn).
  uint8_t AttributeAt(int column, int row) const;
  // Columns `first` to `last` of `row` as characters.
  std::string RowText(int row, int first = 1, int last = 80) const;

  bool shown() const { return shown_; }
  int showCount() const { return showCount_; }
  int restoreCount() const { return restoreCount_; }
  int tones() const { return tones_; }
  int draws() const { return draws_; }
  // The rows reported as changed by the last Draw, as screen rows.
  const std::vector<int>& lastChangedRows() const { return lastChanged_; }

 private:
  struct Cell {
    uint8_t ch = ' ';
    uint8_t attribute = 0;
  };
  int columns_;
  int rows_;
  bool available_;
  bool mono_ = false;
  bool shown_ = false;
  int showCount_ = 0;
  int restoreCount_ = 0;
  int tones_ = 0;
  int draws_ = 0;
  std::deque<Key> keys_;
  std::vector<std::vector<Cell>> grid_;
  std::vector<std::vector<Cell>> saved_;
  std::vector<int> lastChanged_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_MEMORY_VIEW_H_
