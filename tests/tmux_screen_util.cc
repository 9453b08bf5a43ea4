#include "tmux_screen_util.h"

#include <locale.h>
#include <wchar.h>

namespace zev::e2e {

namespace {

// The columns the UTF-8 character `bytes` takes on the terminal, as tmux
// and the C library's UTF-8 locale count them (a wide one two, a combining
// mark none).
int ColumnsOf(const std::string& bytes) {
  const unsigned char first = bytes[0];
  if (first < 0x80) return 1;
  uint32_t cp = bytes.size() == 2 ? first & 0x1F : bytes.size() == 3 ? first & 0x0F : first & 0x07;
  for (size_t i = 1; i < bytes.size(); ++i) cp = cp << 6 | (bytes[i] & 0x3F);
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return 1;
  const locale_t was = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(cp));
  uselocale(was);
  return columns < 0 ? 1 : columns;
}

struct Sgr {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;

  // Parameters act from left to right on the current state: 0;1;94 resets, sets bold, then sets fg
  // to 94 - 90 + 8 = 12. An empty list is a reset.
  void Apply(const std::vector<int>& p) {
    if (p.empty()) *this = Sgr{};
    for (size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) {
        *this = Sgr{};
      } else if (v == 1) {
        bold = true;
      } else if (v == 22) {
        bold = false;
      } else if (v == 5) {
        blink = true;
      } else if (v == 25) {
        blink = false;
      } else if (v == 7) {
        reverse = true;
      } else if (v == 27) {
        reverse = false;
      } else if (v >= 30 && v <= 37) {
        fg = v - 30;
      } else if (v >= 90 && v <= 97) {
        fg = v - 90 + 8;
      } else if (v == 39) {
        fg = -1;
      } else if (v >= 40 && v <= 47) {
        bg = v - 40;
      } else if (v >= 100 && v <= 107) {
        bg = v - 100 + 8;
      } else if (v == 49) {
        bg = -1;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? fg : bg) = p[i + 2];
        // Steps over the two operands. Otherwise the 5 and 7 of 38;5;7 would be read as blink and
        // reverse.
        i += 2;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        i += 4;  // direct colours are not used by the list
      }
    }
  }
};

}  // namespace

// Splits capture-pane -e output into rows of cells; attributes carry over
// from one line to the next as tmux writes them.
std::vector<Row> ParseScreen(const std::string& text) {
  std::vector<Row> rows(1);
  Sgr sgr;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params;
      int value = -1;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
        if (text[j] == ';') {
          params.push_back(value < 0 ? 0 : value);
          value = -1;
        } else {
          value = (value < 0 ? 0 : value * 10) + (text[j] - '0');
        }
        ++j;
      }
      if (value >= 0 || !params.empty()) params.push_back(value < 0 ? 0 : value);
      if (j < text.size() && text[j] == 'm') sgr.Apply(params);
      i = j + 1;
    } else {
      size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      Cell cell{text.substr(i, n), sgr.fg, sgr.bg, sgr.bold, sgr.reverse, sgr.blink};
      const int columns = ColumnsOf(cell.ch);
      if (columns == 0 && !rows.back().empty()) {
        rows.back().back().ch += cell.ch;  // a combining mark joins its character
      } else {
        rows.back().push_back(cell);
        // The second column of a wide character holds nothing of its own.
        if (columns == 2)
          rows.back().push_back(Cell{"", sgr.fg, sgr.bg, sgr.bold, sgr.reverse, sgr.blink});
      }
      i += n;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// The characters of `row` (from 1) from column `first` to `last`.
std::string Text(const std::vector<Row>& screen, int row, int first, int last) {
  std::string out;
  if (row < 1 || row > static_cast<int>(screen.size())) return out;
  const Row& cells = screen[row - 1];
  for (int column = first; column <= last; ++column) {
    out += column <= static_cast<int>(cells.size()) ? cells[column - 1].ch : " ";
  }
  return out;
}

const Cell& At(const std::vector<Row>& screen, int column, int row) {
  // Static, so that the returned reference stays valid after the call.
  static const Cell blank;
  if (row < 1 || row > static_cast<int>(screen.size())) return blank;
  const Row& cells = screen[row - 1];
  return column <= static_cast<int>(cells.size()) ? cells[column - 1] : blank;
}

std::string Dump(const std::vector<Row>& screen) {
  std::string out;
  for (size_t row = 1; row <= screen.size(); ++row) out += Text(screen, row) + "|\n";
  return out;
}

}  // namespace zev::e2e
