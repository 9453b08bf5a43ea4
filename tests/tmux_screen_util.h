// Reading a tmux pane: capture-pane -e output parsed into rows of character
// cells with their colours and attributes, and small accessors that the
// terminal tests use to check what a pane shows, column by column.
#ifndef ZEV_TESTS_TMUX_SCREEN_UTIL_H_
#define ZEV_TESTS_TMUX_SCREEN_UTIL_H_

#include <string>
#include <vector>

namespace zev::e2e {

// One character cell as tmux shows it. Colours are ANSI numbers (0-15, 0-255
// for the 256-colour forms), -1 for the default.
struct Cell {
  std::string ch = " ";
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};

using Row = std::vector<Cell>;

// Splits capture-pane -e output into rows of cells; attributes carry over
// from one line to the next as tmux writes them. A wide character fills its
// cell and an empty one after it; a combining mark joins the cell before.
std::vector<Row> ParseScreen(const std::string& text);

// The characters of `row` (from 1) from column `first` to `last`, blanks
// where the pane holds nothing.
std::string Text(const std::vector<Row>& screen, int row, int first = 1, int last = 80);

// The cell at `column`, `row` (from 1); a blank default cell outside.
const Cell& At(const std::vector<Row>& screen, int column, int row);

// The screen as text, one line a row, for failure messages.
std::string Dump(const std::vector<Row>& screen);

}  // namespace zev::e2e

#endif  // ZEV_TESTS_TMUX_SCREEN_UTIL_H_
