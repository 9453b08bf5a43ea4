// The pick list's picture and endings: layout for small and large lists,
// frame, headers, scroll bar, item rows, colours, the empty list, creation
// failures and the restored screen.
#include "ui/pick_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/pick_list_colours.h"
#include "ui/pick_list_memory_view.h"
#include "ui/pick_list_testutil.h"

namespace zev::ui {
namespace {

constexpr uint8_t kFrameAttr = 0x1F;
constexpr uint8_t kHeaderAttr = 0x1E;
constexpr uint8_t kHighlightAttr = 0x70;

class PickListTest : public PickListFixture {};

struct LayoutCase {
  uint16_t items;
  int visibleRows;
  bool scrollBar;
  bool wrapping;
};

TEST_F(PickListTest, LayoutShrinksTheWindowToTheItems) {
  // The default window has 13 interior rows, 2 to 14, so 13 and 14 items sit on either side of the
  // point where the list stops showing everything at once and wrapping is expected to end. The
  // scroll bar is expected from three rows on, since its two arrows and the slider take one row
  // each.
  const LayoutCase cases[] = {
      {0, 1, false, true}, {1, 1, false, true},  {2, 2, false, true},   {3, 3, true, true},
      {4, 4, true, true},  {13, 13, true, true}, {14, 13, true, false}, {40, 13, true, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items");
    ASSERT_TRUE(Create(c.items));
    list_.ShowPickList();
    EXPECT_EQ(list_.VisibleRows(), c.visibleRows);
    EXPECT_EQ(list_.HasScrollBar(), c.scrollBar);
    EXPECT_EQ(list_.Wrapping(), c.wrapping);
    const int bottom = c.visibleRows + 2;  // frame rows 1 to R + 2
    // In code page 437, 213, 184, 212 and 190 are corners with a double horizontal and a single
    // vertical line, 205 is the double horizontal line and 179 the single vertical one. Column 30
    // is clear of the title, version and notice.
    EXPECT_EQ(view_->CharAt(1, 1), 213);
    EXPECT_EQ(view_->CharAt(80, 1), 184);
    EXPECT_EQ(view_->CharAt(1, bottom), 212);
    EXPECT_EQ(view_->CharAt(80, bottom), 190);
    EXPECT_EQ(view_->CharAt(30, 1), 205);
    EXPECT_EQ(view_->CharAt(30, bottom), 205);
    EXPECT_EQ(view_->AttributeAt(30, bottom), kFrameAttr);
    for (int row = 2; row < bottom; ++row) {
      EXPECT_EQ(view_->CharAt(1, row), 179) << "row " << row;
      const uint8_t right = view_->CharAt(80, row);
      if (!c.scrollBar) {
        EXPECT_EQ(right, 179) << "row " << row;
      } else if (row == 2) {
        EXPECT_EQ(right, 24);
      } else if (row == bottom - 1) {
        EXPECT_EQ(right, 25);
      } else {
        // Either the track or the slider will do here; which row holds the slider is pinned down
        // by SliderFollowsTheCurrentItem.
        EXPECT_TRUE(right == 176 || right == 178) << "row " << row;
      }
    }
    // Below the frame the screen is as it was.
    EXPECT_EQ(view_->RowText(bottom + 1), std::string(80, ' '));
    EXPECT_EQ(view_->AttributeAt(1, bottom + 1), 7);
    list_.ErasePickList();
    list_.DisposePickList();
  }
}

TEST_F(PickListTest, RowsShowItemsWithTheMarginAndTheHighlight) {
  ASSERT_TRUE(Create(4));
  list_.ShowPickList();
  for (int row = 2; row <= 5; ++row) {
    const uint16_t item = static_cast<uint16_t>(row - 1);
    const Text path = GeneratedPath(item);
    // Columns 2 to 79 are 78 characters: one margin blank, the path, and 78 - 1 - path.size()
    // blanks that cover the rest of the item and the spare column.
    EXPECT_EQ(view_->RowText(row, 2, 79), " " + path + std::string(78 - 1 - path.size(), ' '));
    const uint8_t attr = item == 1 ? kHighlightAttr : kFrameAttr;
    EXPECT_EQ(view_->AttributeAt(2, row), attr);
    EXPECT_EQ(view_->AttributeAt(78, row), attr);
    // The blank column right of the items stays in the interior's colours.
    EXPECT_EQ(view_->AttributeAt(79, row), kFrameAttr);
  }
}

TEST_F(PickListTest, HeadersStandInTheirColumns) {
  ASSERT_TRUE(Create(40));
  list_.AddFrameHeader("TOP", kFrameTopCentre);
  list_.AddFrameHeader("BL", kFrameBottomLeft);
  list_.ShowPickList();
  // Headers on the right end just before the corner: on a frame of 80 the version of 16 characters
  // starts at 80 - 1 - 16 = 63 counted from 0, which is screen column 64. Plain line at columns
  // 20, 63 and 52 shows that no header spills over.
  EXPECT_EQ(view_->RowText(1, 2, 19), " Pick a directory ");
  EXPECT_EQ(view_->CharAt(20, 1), 205);
  EXPECT_EQ(view_->RowText(1, 64, 79), " ZEV V  1.12    ");
  EXPECT_EQ(view_->CharAt(63, 1), 205);
  EXPECT_EQ(view_->RowText(15, 53, 79), "  (c) ZEV contributors     ");
  EXPECT_EQ(view_->CharAt(52, 15), 205);
  EXPECT_EQ(view_->RowText(1, 39, 41), "TOP");  // (78 - 3) / 2 after the corner
  EXPECT_EQ(view_->RowText(15, 2, 3), "BL");
  for (int column : {2, 19, 64, 79, 39}) EXPECT_EQ(view_->AttributeAt(column, 1), kHeaderAttr);
  EXPECT_EQ(view_->AttributeAt(53, 15), kHeaderAttr);
}

TEST_F(PickListTest, HeaderWiderThanTheFrameIsDropped) {
  ASSERT_TRUE(Create(2));
  // Placed at 1, a header of 79 would end at 79, while the last column before the corner is 80 - 2
  // = 78. With two items the bottom frame row is 4.
  list_.AddFrameHeader(std::string(79, 'X'), kFrameBottomLeft);
  list_.ShowPickList();
  EXPECT_EQ(view_->CharAt(2, 4), 205);
  EXPECT_EQ(view_->RowText(1, 2, 19), " Pick a directory ");
}

struct SliderCase {
  uint16_t items;
  uint16_t current;
  int row;
};

// The division rounds down, so with more than three items the slider reaches the bottom of its
// track only on the last one: for 40 items, item 39 gives 38 * 10 div 39 = 9 and row 12, item 40
// gives 10 and row 13. With three items R - 3 is 0 and the slider cannot move.
TEST_F(PickListTest, SliderFollowsTheCurrentItem) {
  // Row 3 + (c - 1) * (R - 3) div (N - 1).
  const SliderCase cases[] = {
      {3, 1, 3},   {3, 2, 3},    {3, 3, 3},    {4, 1, 3},       {4, 2, 3},
      {4, 4, 4},   {13, 1, 3},   {13, 7, 8},   {13, 13, 13},    {40, 1, 3},
      {40, 20, 7}, {40, 39, 12}, {40, 40, 13}, {1000, 999, 12}, {1000, 1000, 13},
  };
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, item " << c.current);
    ASSERT_TRUE(Create(c.items));
    // A new list starts on item 1, so current - 1 presses reach the wanted item, none for item 1.
    std::vector<Key> downs(c.current - 1, Key::Named(KeyName::kDown));
    Press(downs);
    ASSERT_EQ(list_.CurrentItem(), c.current);
    EXPECT_EQ(list_.SliderRow(), c.row);
    const int last = list_.VisibleRows();
    for (int row = 3; row <= last; ++row) {
      EXPECT_EQ(view_->CharAt(80, row), row == c.row ? 178 : 176) << "row " << row;
      EXPECT_EQ(view_->AttributeAt(80, row), kFrameAttr);
    }
    EXPECT_EQ(view_->AttributeAt(80, 2), 0x70);  // the arrows keep the kit's colours
    list_.DisposePickList();
  }
}

TEST_F(PickListTest, LongPathKeepsItsEndOnTheScreenButIsChosenWhole) {
  const Text path = "C:\\" + std::string(80, 'L') + "\\LASTNAME";
  ASSERT_EQ(path.size(), 92u);
  ASSERT_TRUE(Create(2, {path, "C:\\SHORT"}));
  RunKeys({Key::Char(kEnterCode)});
  // The margin, the drive, an ellipsis and the last 70 characters fill the
  // 77 columns of the row.
  EXPECT_EQ(view_->RowText(2, 2, 79), " C:\\..." + path.substr(path.size() - 70) + " ");
  EXPECT_EQ(list_.PickListEnding(), EndingCommand::kSelect);
  EXPECT_EQ(list_.ChosenItem(), 1);
  Forget();
  // The chosen text is asked for again with kResult rather than read back from the shortened row.
  EXPECT_EQ(list_.ChosenItemText(), path);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].purpose, ItemPurpose::kResult);
}

struct EndingCase {
  const char* name;
  std::vector<Key> keys;
  EndingCommand ending;
  uint16_t chosen;
};

TEST_F(PickListTest, OnlyEnterSelects) {
  // Quitting still reports the current item, as the Escape case shows with item 2, so ChosenItem
  // means a choice only together with kSelect. With no keys queued, ReadKey answers kNone and the
  // list ends with kQuit on item 1.
  const EndingCase cases[] = {
      {"enter", {Key::Char(kEnterCode)}, EndingCommand::kSelect, 1},
      {"down enter",
       {Key::Named(KeyName::kDown), Key::Char(kEnterCode)},
       EndingCommand::kSelect,
       2},
      {"escape", {Key::Named(KeyName::kDown), Key::Char(kEscapeCode)}, EndingCommand::kQuit, 2},
      {"no more keys", {}, EndingCommand::kQuit, 1},
      {"^J is no enter", {Key::Char(10)}, EndingCommand::kQuit, 1},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(5));
    RunKeys(c.keys);
    EXPECT_EQ(list_.PickListEnding(), c.ending);
    EXPECT_EQ(list_.ChosenItem(), c.chosen);
    EXPECT_TRUE(view_->shown()) << "the list stays on the screen until erased";
    list_.ErasePickList();
    EXPECT_FALSE(view_->shown());
    list_.DisposePickList();
  }
}

TEST_F(PickListTest, KeysAfterTheEndingAreLeftUnread) {
  ASSERT_TRUE(Create(5));
  RunKeys({Key::Char(kEnterCode), Key::Named(KeyName::kDown)});
  EXPECT_EQ(list_.ChosenItem(), 1);
  // ReadKey takes the front of the queue, so finding Down there means the run consumed Enter and
  // nothing more.
  EXPECT_EQ(view_->ReadKey(), Key::Named(KeyName::kDown));
}

TEST_F(PickListTest, EmptyListSoundsTheToneAndQuits) {
  ASSERT_TRUE(Create(0));
  view_->QueueKey(Key::Char(kEnterCode));
  list_.RunPickList();
  EXPECT_EQ(view_->tones(), 1);
  EXPECT_EQ(list_.PickListEnding(), EndingCommand::kQuit);
  // Items count from 1, so 0 stands for no item at all.
  EXPECT_EQ(list_.ChosenItem(), 0);
  EXPECT_EQ(list_.ChosenItemText(), "");
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(view_->ReadKey(), Key::Char(kEnterCode)) << "no key is read";
  // One empty row in a frame of three, no scroll bar.
  EXPECT_EQ(view_->RowText(2, 2, 79), std::string(78, ' '));
  EXPECT_EQ(view_->CharAt(80, 2), 179);
  EXPECT_EQ(view_->CharAt(1, 3), 212);
}

TEST_F(PickListTest, ScreenBelow20By3FailsWith8100AndSaysWhy) {
  struct Case {
    int columns;
    int rows;
    uint16_t items;
    bool fits;
  };
  // Each limit is tried alone: 19 columns with ample rows, then 2 rows with ample columns. 80 x 3
  // succeeds with 13 items because the list is cut to one visible row instead of being refused.
  const Case cases[] = {
      {19, 25, 2, false}, {20, 25, 2, true},  {80, 25, 40, true}, {80, 2, 1, false},
      {80, 3, 13, true},  {20, 2, 40, false}, {80, 5, 4, true},   {132, 50, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << ", " << c.items);
    EXPECT_EQ(Create(c.items, {}, c.columns, c.rows), c.fits);
    EXPECT_EQ(list_.PickListStatus(), c.fits ? kPickListOk : kPickListDoesNotFit);
    EXPECT_EQ(list_.StatusHint(), c.fits ? ""
                                         : "The terminal has " + std::to_string(c.columns) +
                                               " columns and " + std::to_string(c.rows) +
                                               " rows; the pick list needs at least 20 and 3");
    list_.DisposePickList();
  }
}

struct SmallCase {
  int columns;
  int rows;
  uint16_t items;
  int visibleRows;
  bool scrollBar;
};

// The frame's rows as letters: corners + and lines =, headers as they are.
std::string FrameRow(const MemoryPickListView& view, int row, int columns) {
  std::string out;
  for (int column = 1; column <= columns; ++column) {
    const uint8_t ch = view.CharAt(column, row);
    // Turning the glyphs into + and = lets a whole frame row be compared with one readable string,
    // headers included.
    out += ch == 213 || ch == 184 || ch == 212 || ch == 190 ? '+'
           : ch == 205                                      ? '='
                                                            : static_cast<char>(ch);
  }
  return out;
}

TEST_F(PickListTest, SmallScreenShowsTheWindowFittedFromItsTopLeft) {
  const std::string pick = " Pick a directory ";
  const std::string version = " ZEV V  1.12    ";
  const std::string notice = "  (c) ZEV contributors     ";
  // The widths sit on the limits of the headers. Title 18, version 16, one line column between
  // them and two corners make 37, so at 36 the version goes; the notice of 27 and two corners make
  // 29; the title and two corners make 20.
  const SmallCase cases[] = {
      {80, 15, 40, 13, true}, {70, 24, 40, 13, true}, {36, 10, 40, 8, true},
      {29, 5, 2, 2, false},   {20, 3, 40, 1, false},  {20, 5, 40, 3, true},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    ASSERT_TRUE(Create(c.items, {}, c.columns, c.rows));
    list_.ShowPickList();
    EXPECT_EQ(list_.VisibleRows(), c.visibleRows);
    EXPECT_EQ(list_.HasScrollBar(), c.scrollBar);
    const int width = std::min(c.columns, 80);
    const int bottom = c.visibleRows + 2;
    // The title always; the version and the notice where they fit without
    // touching another header or a corner.
    std::string top = "+" + pick + std::string(width - 2 - pick.size(), '=') + "+";
    // The index in the string equals the frame column counted from 0, the same width - 1 - length
    // that PlaceHeaders uses.
    if (width >= 37) top.replace(width - 1 - version.size(), version.size(), version);
    std::string low = "+" + std::string(width - 2, '=') + "+";
    if (width >= 29) low.replace(width - 1 - notice.size(), notice.size(), notice);
    EXPECT_EQ(FrameRow(*view_, 1, width), top);
    EXPECT_EQ(FrameRow(*view_, bottom, width), low);
    for (int row = 2; row < bottom; ++row) {
      const std::string path = GeneratedPath(static_cast<uint16_t>(row - 1));
      // Items are the frame's width less three; the column before the
      // right edge stays blank.
      EXPECT_EQ(view_->RowText(row, 1, width - 1),
                "\xb3 " + path + std::string(width - 4 - path.size(), ' ') + " ")
          << "row " << row;
      const uint8_t right = view_->CharAt(width, row);
      EXPECT_EQ(right == 179, !c.scrollBar) << "row " << row;
    }
    EXPECT_EQ(view_->AttributeAt(width - 1, 2), kFrameAttr) << "the blank column";
    EXPECT_EQ(view_->AttributeAt(width - 2, 2), kHighlightAttr);
    if (c.columns > width) {
      EXPECT_EQ(view_->AttributeAt(width + 1, 1), 7) << "right of the frame";
    }
    if (c.rows > bottom) {
      EXPECT_EQ(view_->AttributeAt(1, bottom + 1), 7) << "below the frame";
    }
    list_.ErasePickList();
    list_.DisposePickList();
  }
}

struct ResizeCase {
  const char* name;
  int columns;
  int rows;
  uint16_t current;  // after the keys below, kept through the resize
  uint16_t top;
};

TEST_F(PickListTest, ResizeLaysTheListOutAgainKeepingTheCurrentItem) {
  // 40 items on 80 x 25; End then Up x 3: item 37 on row 10 of 13, top 28.
  const ResizeCase cases[] = {
      {"smaller: the top moves down to keep 37 shown", 72, 8, 37, 32},
      {"larger: same window", 120, 40, 37, 28},
      {"narrow and low", 20, 3, 37, 37},
      {"the full window again", 80, 15, 37, 28},
  };
  // The top moves only as far as needed. On 72 x 8 the frame leaves 6 rows, so item 37 on the last
  // one puts the top at 37 - 6 + 1 = 32; on 20 x 3 the single row makes the top 37. The two cases
  // that keep 13 rows keep 28 as well.
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(40));
    Press({Key::Named(KeyName::kEnd), Key::Named(KeyName::kUp), Key::Named(KeyName::kUp),
           Key::Named(KeyName::kUp)});
    ASSERT_EQ(list_.TopItem(), 28);
    view_->Resize(c.columns, c.rows);
    // Resize queued kResize and blanked the grid. Reading the key here and pressing it tells the
    // list of the new size, and what the checks below find must have been drawn afterwards.
    Press({view_->ReadKey()});
    EXPECT_EQ(list_.CurrentItem(), c.current);
    EXPECT_EQ(list_.TopItem(), c.top);
    EXPECT_TRUE(list_.OnScreen());
    // Redrawn whole: every frame cell, every row's item.
    const int width = std::min(c.columns, 80);
    const int bottom = list_.VisibleRows() + 2;
    EXPECT_EQ(view_->CharAt(1, 1), 213);
    EXPECT_EQ(view_->CharAt(width, 1), 184);
    EXPECT_EQ(view_->CharAt(1, bottom), 212);
    EXPECT_EQ(view_->CharAt(width, bottom), 190);
    for (int row = 2; row < bottom; ++row) {
      const uint16_t item = static_cast<uint16_t>(c.top + row - 2);
      EXPECT_EQ(view_->RowText(row, 3, 11), GeneratedPath(item)) << "row " << row;
      EXPECT_EQ(view_->AttributeAt(5, row), item == c.current ? kHighlightAttr : kFrameAttr);
    }
    // The keys go on from there.
    Press({Key::Named(KeyName::kDown)});
    EXPECT_EQ(list_.CurrentItem(), c.current + 1);
    list_.ErasePickList();
    list_.DisposePickList();
  }
}

TEST_F(PickListTest, ScreenTooSmallAfterAResizeShowsNothingUntilLargeEnough) {
  ASSERT_TRUE(Create(40));
  Press({Key::Named(KeyName::kDown)});
  view_->Resize(19, 10);
  // Taken before the resize key is handled, so that the single drawing it causes can be told from
  // drawings caused by later keys.
  const int draws = view_->draws();
  Press({view_->ReadKey()});
  EXPECT_FALSE(list_.OnScreen());
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(view_->RowText(row, 1, 19), std::string(19, ' '));
  // Keys still move the list, unseen; nothing is drawn.
  Press({Key::Named(KeyName::kDown), Key::Named(KeyName::kDown)});
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(view_->RowText(row, 1, 19), std::string(19, ' '));
  EXPECT_EQ(view_->draws(), draws + 1) << "one empty picture, then nothing";
  view_->Resize(80, 25);
  Press({view_->ReadKey()});
  EXPECT_TRUE(list_.OnScreen());
  // Item 2 before the resize plus two unseen Downs gives 4, which stands on screen row 5 with item
  // 1 on top.
  EXPECT_EQ(list_.CurrentItem(), 4);
  EXPECT_EQ(view_->RowText(1, 2, 19), " Pick a directory ");
  EXPECT_EQ(view_->AttributeAt(5, 5), kHighlightAttr);
  EXPECT_EQ(view_->RowText(5, 3, 11), GeneratedPath(4));
  // Escape still ends it while nothing is shown.
  view_->Resize(10, 2);
  // Here the resize key stays in the queue, so the run handles it ahead of Escape and ends with
  // nothing on the screen.
  RunKeys({Key::Char(kEscapeCode)});
  EXPECT_FALSE(list_.OnScreen());
  EXPECT_EQ(list_.PickListEnding(), EndingCommand::kQuit);
}

TEST_F(PickListTest, NoScreenFailsWith8100) {
  // With available false the view reports no screen size, and creation fails with the same status
  // as on a screen that is too small.
  MemoryPickListView view(80, 25, false);
  PickList list;
  EXPECT_FALSE(list.CreatePickList(
      view, PickListWindow{}, StartUpColours(), true, 77, 3,
      [](uint16_t, ItemPurpose, ItemKind*) { return Text(); }, CaseMapTable::BuiltIn()));
  EXPECT_EQ(list.PickListStatus(), kPickListDoesNotFit);
  list.RunPickList();
  EXPECT_EQ(list.PickListEnding(), EndingCommand::kQuit);
  EXPECT_EQ(view.showCount(), 0);
}

TEST_F(PickListTest, EraseRestoresWhatTheScreenShowed) {
  ASSERT_TRUE(Create(40));
  // Written before the list is shown, because Show is what saves the grid; text put down later
  // would be lost on Restore.
  for (int row = 1; row <= 25; ++row) view_->SetText(1, row, "line " + std::to_string(row));
  std::vector<std::string> before;
  for (int row = 1; row <= 25; ++row) before.push_back(view_->RowText(row));
  RunKeys({Key::Named(KeyName::kPageDown), Key::Char(kEscapeCode)});
  // Without this the comparison below would also pass if the list had drawn nothing over the old
  // lines.
  EXPECT_NE(view_->RowText(1), before[0]);
  list_.ErasePickList();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(view_->RowText(row), before[row - 1]);
    EXPECT_EQ(view_->AttributeAt(40, row), 7);
  }
  EXPECT_EQ(view_->restoreCount(), 1);
}

TEST_F(PickListTest, DestroyingAShownListRestoresTheScreen) {
  // The view is declared outside the inner block so that it outlives the list, whose destruction
  // has to restore the screen through it. No key is queued, so the run ends at once with the list
  // still shown.
  MemoryPickListView view;
  {
    PickList list;
    ASSERT_TRUE(list.CreatePickList(
        view, PickListWindow{}, StartUpColours(), true, 77, 3,
        [](uint16_t, ItemPurpose, ItemKind*) { return Text("X"); }, CaseMapTable::BuiltIn()));
    list.RunPickList();
    EXPECT_TRUE(view.shown());
  }
  EXPECT_FALSE(view.shown());
}

TEST_F(PickListTest, MonochromeScreenTakesTheMonochromeAttributes) {
  ASSERT_TRUE(Create(3));
  // Set after creation and before showing, so the list must not settle on colour attributes while
  // it is being created.
  view_->SetMonochrome(true);
  list_.ShowPickList();
  EXPECT_EQ(view_->AttributeAt(10, 2), 112);  // the current item
  EXPECT_EQ(view_->AttributeAt(10, 3), 15);
  EXPECT_EQ(view_->AttributeAt(1, 1), 15);  // frame
  EXPECT_EQ(view_->AttributeAt(3, 1), 15);  // header
  // The rule would leave 112 at 112; the arrows show 7 because their pair carries a monochrome
  // value of its own.
  EXPECT_EQ(view_->AttributeAt(80, 2), 7);  // arrows
}

TEST_F(PickListTest, NewListStartsOnItemOneWithEmptySearch) {
  ASSERT_TRUE(Create(40));
  // Moves away from item 1 and types a character first, so that anything carried over into the
  // next list would show in the checks.
  Press({Key::Named(KeyName::kEnd), Key::Char('C')});
  list_.ErasePickList();
  list_.DisposePickList();
  ASSERT_TRUE(Create(40));
  EXPECT_EQ(list_.CurrentItem(), 1);
  EXPECT_EQ(list_.TopItem(), 1);
  EXPECT_EQ(list_.SearchText(), "");
}

struct MonoCase {
  uint8_t colour;
  uint8_t mono;
};

// Foregrounds 14 and 15 on black turn into 15, 2 and 13 into 7, and 1 stays 1. 0x20 and 0x2F both
// end as 112, as 0x10 does. Bit 0x80 is carried over: 0x1F gives 15 and 0x9F gives 0x8F, 0x10
// gives 112 and 0x90 gives 0xF0.
TEST(PickListColoursTest, MonochromeAttributeFollowsTheRule) {
  const MonoCase cases[] = {
      {31, 15},     {30, 15},     {112, 112},   {0x00, 0},    {0x01, 1},
      {0x02, 7},    {0x0D, 7},    {0x0E, 15},   {0x0F, 15},   {0x10, 112},
      {0x11, 1},    {0x17, 7},    {0x20, 112},  {0x2F, 112},  {0x8F, 0x8F},
      {0x9F, 0x8F}, {0x90, 0xF0}, {0xF0, 0xF0}, {0x81, 0x81},
  };
  for (const MonoCase& c : cases) {
    EXPECT_EQ(MonochromeAttribute(c.colour), c.mono) << "colour " << int{c.colour};
  }
}

TEST(PickListColoursTest, KitDefaultsKeepTheArrowPair) {
  const ColourSet set = KitDefaultColours();
  EXPECT_EQ(set[kPairScrollArrows].colour, 112);
  EXPECT_EQ(set[kPairScrollArrows].mono, 7);
  // A further pair whose monochrome value departs from the rule would fail here unless it is
  // skipped like the arrows.
  for (size_t i = 0; i < set.size(); ++i) {
    if (i == kPairScrollArrows) continue;
    EXPECT_EQ(set[i].mono, MonochromeAttribute(set[i].colour)) << "pair " << i;
  }
}

}  // namespace
}  // namespace zev::ui
