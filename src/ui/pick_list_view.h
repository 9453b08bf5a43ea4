// What the pick list draws and reads, without any terminal: abstract keys, a
// description of the framed window as rows of cells, and the view interface
// that a terminal (or the in-memory view of tests) implements. The model in
// pick_list.h produces the description; a view only paints it and reads keys.
#ifndef ZEV_UI_PICK_LIST_VIEW_H_
#define ZEV_UI_PICK_LIST_VIEW_H_

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zev::ui {

// A key as the list's command loop sees it. Plain keys and control keys are
// characters (Enter is 13, Escape 27, ^Q 17); keys that have no character
// code are named.
enum class KeyName : uint8_t {
  kCharacter,  // `code` holds the byte 0 to 255
  kUp,
  kDown,
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kCtrlPageUp,
  kCtrlPageDown,
  kInsert,
  kDelete,
  kF1,
  kF7,
  kF8,
  kOtherExtended,  // any other function or extended key
  kResize,         // the screen changed its size: the list is laid out again
  kNone,           // nothing to read (a view with no more input); the loop quits
};

struct Key {
  KeyName name = KeyName::kCharacter;
  uint8_t code = 0;

  static Key Char(uint8_t c) { return Key{KeyName::kCharacter, c}; }
  static Key Named(KeyName n) { return Key{n, 0}; }
  bool operator==(const Key&) const = default;
};

inline constexpr uint8_t kEnterCode = 13;
inline constexpr uint8_t kEscapeCode = 27;

// One character cell: a code-page-437 character (frame, scroll bar, header
// letters, blanks) and the number of the colour pair it is drawn in.
struct ScreenCell {
  uint8_t glyph = ' ';
  uint8_t pair = 0;
  bool operator==(const ScreenCell&) const = default;
};

// One row of the frame rectangle. `cells` covers every column of the frame.
// An item row also carries its text (margins included, bytes as the
// item-text operation gave them, never a code-page character): the view
// draws it over `textWidth` columns from `textColumn`, made safe for the
// terminal, cut to that many display columns and padded with blanks.
struct ScreenRow {
  std::vector<ScreenCell> cells;
  bool hasText = false;
  Text text;
  int textColumn = 0;  // screen column, counted from 1
  int textWidth = 0;
  uint8_t textPair = 0;
};

// The frame rectangle as it stands on the screen. Rows and columns count
// from 1; row i of `rows` is screen row `top` + i.
struct PickListScreen {
  int left = 1;
  int top = 1;
  std::vector<ScreenRow> rows;
};

// The screen and keyboard the list runs on. The model calls these in this
// order: ScreenSize at creation, Show before the first draw, Draw after every
// change, ReadKey in the loop, Tone for the empty list, Restore to erase.
class PickListView {
 public:
  virtual ~PickListView() = default;
  // The screen's size in character cells; false when there is no screen the
  // list can be drawn on (no terminal, one that cannot be driven).
  virtual bool ScreenSize(int* columns, int* rows) = 0;
  // Why ScreenSize found no screen, as one line for the user; empty when
  // the view cannot tell.
  virtual Text NoScreenReason() const { return Text(); }
  // Takes the screen over, keeping what it shows so that Restore can put it
  // back. False when that fails.
  virtual bool Show() = 0;
  // Paints the frame rectangle with the given colour attributes (PC text
  // attribute bytes, indexed by pair number; already colour or monochrome
  // as the view's UseMonochrome answered). `changedRows` lists the rows of
  // `screen` that differ from the last Draw (all rows on the first).
  virtual void Draw(const PickListScreen& screen, const std::vector<uint8_t>& attributes,
                    const std::vector<int>& changedRows) = 0;
  // True when the screen cannot show colours, so that the monochrome
  // attributes are used.
  virtual bool UseMonochrome() = 0;
  // Waits for the next key. After a change of the screen's size it answers
  // kResize, with the screen cleared; ScreenSize then gives the new size.
  virtual Key ReadKey() = 0;
  // The error tone (700 Hz for 100 ms where the hardware can; a bell here).
  virtual void Tone() = 0;
  // Puts back what the screen showed before Show.
  virtual void Restore() = 0;
};

}  // namespace zev::ui

#endif  // ZEV_UI_PICK_LIST_VIEW_H_
