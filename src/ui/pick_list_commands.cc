// The pick list's command loop: the key table (with the two-key ^Q and ^K
// sequences of WordStar), movement with and without wrapping, one-line
// scrolling, and the search by typed characters.
#include <algorithm>
#include <cassert>
#include <vector>

#include "ui/pick_list.h"

namespace zev::ui {

enum class PickList::Command : uint8_t {
  kPending,  // the first key of a sequence: wait for the second
  kUnknown,  // no command: clears the search text
  kNothing,  // F1: no help is installed; the search text is kept
  kPrevious,
  kNext,
  kPageUp,
  kPageDown,
  kFirst,
  kLast,
  kClearSearch,  // Ctrl+PgUp and Ctrl+PgDn
  kSelect,
  kQuit,
  kTyped,   // a typed character, searched for
  kResize,  // the screen changed its size
};

namespace {

constexpr uint8_t Control(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsPrintable(uint8_t c) { return (c >= 32 && c <= 126) || c >= 128; }

}  // namespace

PickList::Command PickList::LookUp(Key key, uint8_t* typed) {
  *typed = 0;
  // A resize comes between keys: a ^Q or ^K before it still waits.
  if (key.name == KeyName::kResize) return Command::kResize;
  if (prefix_ != 0) {
    const uint8_t prefix = prefix_;
    prefix_ = 0;
    if (key.name != KeyName::kCharacter) return Command::kUnknown;
    // In the second key a letter counts as its control character, whatever
    // its case; the typed character of a ^K entry is the key as pressed.
    const uint8_t second = IsLetter(key.code) ? Control(static_cast<char>(key.code)) : key.code;
    if (prefix == Control('Q')) {
      if (second == Control('R')) return Command::kFirst;
      if (second == Control('C')) return Command::kLast;
      return Command::kUnknown;
    }
    if (second == Control('B') || second == Control('K') || second == Control('H')) {
      *typed = key.code;
      return Command::kTyped;
    }
    return Command::kUnknown;
  }
  switch (key.name) {
    case KeyName::kUp:
    case KeyName::kLeft:
      return Command::kPrevious;
    case KeyName::kDown:
    case KeyName::kRight:
      return Command::kNext;
    case KeyName::kPageUp:
      return Command::kPageUp;
    case KeyName::kPageDown:
      return Command::kPageDown;
    case KeyName::kHome:
      return Command::kFirst;
    case KeyName::kEnd:
      return Command::kLast;
    case KeyName::kCtrlPageUp:
    case KeyName::kCtrlPageDown:
      return Command::kClearSearch;
    case KeyName::kF1:
      return Command::kNothing;
    case KeyName::kInsert:
    case KeyName::kDelete:
    case KeyName::kF7:
    case KeyName::kF8:
      return Command::kTyped;  // an extended key: its character 0 clears the search
    case KeyName::kNone:
      return Command::kQuit;
    case KeyName::kOtherExtended:
      return Command::kUnknown;
    case KeyName::kResize:
      return Command::kResize;
    case KeyName::kCharacter:
      break;
  }
  const uint8_t c = key.code;
  switch (c) {
    case Control('E'):
    case Control('W'):
    case Control('S'):
      return Command::kPrevious;
    case Control('X'):
    case Control('Z'):
    case Control('D'):
      return Command::kNext;
    case Control('R'):
      return Command::kPageUp;
    case Control('C'):
      // A terminal's interrupt key: it leaves the list as Escape does. PgDn
      // keeps page down, and ^Q ^C (above) the last item.
      return Command::kQuit;
    case Control('Q'):
    case Control('K'):
      prefix_ = c;
      return Command::kPending;
    case kEnterCode:
      return Command::kSelect;
    case kEscapeCode:
      return Command::kQuit;
    case Control('J'):
      *typed = c;
      return Command::kTyped;
    default:
      break;
  }
  if (IsPrintable(c)) {
    *typed = c;
    return Command::kTyped;
  }
  return Command::kUnknown;
}

bool PickList::HandleKey(Key key) {
  assert(shown_);
  if (!shown_ || ending_ != EndingCommand::kNone) return false;
  uint8_t typed = 0;
  const Command command = LookUp(key, &typed);
  PerformCommand(command, typed);
  Flush();
  return ending_ == EndingCommand::kNone;
}

void PickList::PerformCommand(Command command, uint8_t typed) {
  switch (command) {
    case Command::kPending:
    case Command::kNothing:
      return;
    case Command::kUnknown:
    case Command::kClearSearch:
      search_.clear();
      return;
    case Command::kSelect:
      // An item that cannot be chosen ignores Enter.
      if (itemCount_ > 0 && rowKinds_[current_ - top_] == ItemKind::kUnselectable) return;
      ending_ = EndingCommand::kSelect;
      return;
    case Command::kQuit:
      ending_ = EndingCommand::kQuit;
      return;
    case Command::kTyped:
      if (searchEnabled_) Search(typed);
      return;
    case Command::kResize:
      Relayout();
      return;
    default:
      break;
  }
  // Every movement first clears the search text.
  search_.clear();
  if (itemCount_ == 0) return;
  switch (command) {
    case Command::kPrevious:
      MovePrevious();
      break;
    case Command::kNext:
      MoveNext();
      break;
    case Command::kPageUp:
      MovePageUp();
      break;
    case Command::kPageDown:
      MovePageDown();
      break;
    case Command::kFirst:
      MoveTo(1, 1);
      break;
    case Command::kLast:
      MoveTo(itemCount_, static_cast<uint16_t>(itemCount_ - rows_ + 1));
      break;
    default:
      break;
  }
  const bool forward =
      command == Command::kNext || command == Command::kPageDown || command == Command::kFirst;
  PassSkippedItems(forward);
}

// Movement passes over skipped items: it goes on in its own direction and,
// at an end it cannot pass, turns back. The current item is always on the
// screen, so its kind is known from its row without asking again.
void PickList::PassSkippedItems(bool forward) {
  for (int turns = 0; turns < 2; ++turns) {
    for (uint32_t step = 0; step < itemCount_; ++step) {
      if (rowKinds_[current_ - top_] != ItemKind::kSkipped) return;
      const uint16_t before = current_;
      if (forward) {
        MoveNext();
      } else {
        MovePrevious();
      }
      if (current_ == before) break;
    }
    forward = !forward;
  }
}

// c is the current item, t the top item, r = c - t + 1 the current row.
// Wrapping is on exactly when every item fits in the window; then R = N and
// t = 1, so the wrapped targets need no scrolling.

void PickList::MovePrevious() {
  const int r = current_ - top_ + 1;
  if (r > 1) {
    MoveTo(current_ - 1, top_);
  } else if (top_ > 1) {
    MoveTo(current_ - 1, top_ - 1);
  } else if (Wrapping()) {
    MoveTo(itemCount_, static_cast<uint16_t>(itemCount_ - rows_ + 1));
  }
}

void PickList::MoveNext() {
  const int r = current_ - top_ + 1;
  const int lastTop = itemCount_ - rows_ + 1;
  if (r < rows_) {
    MoveTo(current_ + 1, top_);
  } else if (top_ < lastTop) {
    MoveTo(current_ + 1, top_ + 1);
  } else if (Wrapping()) {
    MoveTo(1, 1);
  }
}

void PickList::MovePageUp() {
  const int r = current_ - top_ + 1;
  if (top_ > 1) {
    const uint16_t item = static_cast<uint16_t>(std::max(current_ - rows_, 1));
    MoveTo(item, item);
  } else if (r > 1) {
    MoveTo(1, 1);
  } else if (Wrapping()) {
    MoveTo(itemCount_, static_cast<uint16_t>(itemCount_ - rows_ + 1));
  }
}

void PickList::MovePageDown() {
  const int r = current_ - top_ + 1;
  const int lastTop = itemCount_ - rows_ + 1;
  if (top_ < lastTop) {
    const uint16_t item = static_cast<uint16_t>(std::min<int>(current_ + rows_, itemCount_));
    MoveTo(item, static_cast<uint16_t>(item - rows_ + 1));
  } else if (r < rows_) {
    MoveTo(itemCount_, top_);
  } else if (Wrapping()) {
    MoveTo(1, 1);
  }
}

namespace {

// `s` without a UTF-8 character cut short at its end (only where `map`
// upper-cases multi-byte letters; elsewhere every byte is a character).
std::string_view WithoutCutCharacter(std::string_view s, const CaseMapTable& map) {
  if (map.wideUpper == nullptr) return s;
  size_t back = 0;
  while (back < 3 && back < s.size() &&
         (static_cast<uint8_t>(s[s.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == s.size()) return s;
  const uint8_t lead = static_cast<uint8_t>(s[s.size() - 1 - back]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? s.substr(0, s.size() - 1 - back) : s;
}

}  // namespace

void PickList::Search(uint8_t typed) {
  if (typed < 32 || search_.size() >= kMaxSearch) {
    search_.clear();
    return;
  }
  // The search text is kept as typed and upper-cased whole, so that a
  // multi-byte letter is compared once all of its bytes are in; until then
  // the part before it is searched for.
  search_.push_back(static_cast<char>(typed));
  const Text wanted = UpperText(WithoutCutCharacter(search_, caseMap_), caseMap_);
  // From the current item on, wrapping from N to 1, until the start again.
  for (uint32_t step = 0; step < itemCount_; ++step) {
    const uint16_t item = static_cast<uint16_t>((current_ - 1 + step) % itemCount_ + 1);
    ItemKind kind = ItemKind::kNormal;
    const Text text = UpperText(CutText(itemText_(item, ItemPurpose::kSearch, &kind)), caseMap_);
    if (kind == ItemKind::kSkipped || !text.starts_with(wanted)) continue;
    if (item < top_) {
      MoveTo(item, item);
    } else if (item > top_ + rows_ - 1) {
      MoveTo(item, static_cast<uint16_t>(item - rows_ + 1));
    } else {
      MoveTo(item, top_);
    }
    return;
  }
  search_.clear();
}

void PickList::MoveTo(uint16_t item, uint16_t top) {
  const uint16_t oldItem = current_;
  const uint16_t oldTop = top_;
  current_ = item;
  top_ = top;
  if (top == oldTop) {
    // Only the highlight moves: the rows keep their texts, only their colours change.
    if (oldItem != item) RecolourItemRow(oldItem - top + 1);
    RecolourItemRow(item - top + 1);
  } else if (top == oldTop + 1 || top + 1 == oldTop) {
    // One line of scrolling: shift the rows and draw only the uncovered one.
    const bool down = top > oldTop;
    const int first = RowIndex(1);
    const int last = RowIndex(rows_);
    // The frame's cells at both ends of a row (side lines, scroll bar) stay
    // where they are; only the interior moves.
    std::vector<ScreenCell> leftEdge;
    std::vector<ScreenCell> rightEdge;
    for (int i = first; i <= last; ++i) {
      leftEdge.push_back(screen_.rows[i].cells.front());
      rightEdge.push_back(screen_.rows[i].cells.back());
    }
    if (down) {
      for (int i = first; i < last; ++i) std::swap(screen_.rows[i], screen_.rows[i + 1]);
      std::rotate(rowKinds_.begin(), rowKinds_.begin() + 1, rowKinds_.end());
    } else {
      for (int i = last; i > first; --i) std::swap(screen_.rows[i], screen_.rows[i - 1]);
      std::rotate(rowKinds_.rbegin(), rowKinds_.rbegin() + 1, rowKinds_.rend());
    }
    for (int i = first; i <= last; ++i) {
      screen_.rows[i].cells.front() = leftEdge[i - first];
      screen_.rows[i].cells.back() = rightEdge[i - first];
      MarkChanged(i);
    }
    const int uncovered = down ? rows_ : 1;
    DrawItemRow(uncovered);
    const int oldRow = oldItem - top + 1;
    if (oldRow >= 1 && oldRow <= rows_ && oldRow != uncovered) RecolourItemRow(oldRow);
    const int newRow = item - top + 1;
    if (newRow != uncovered) RecolourItemRow(newRow);
  } else {
    for (int row = 1; row <= rows_; ++row) DrawItemRow(row);
  }
  DrawSlider();
}

}  // namespace zev::ui
