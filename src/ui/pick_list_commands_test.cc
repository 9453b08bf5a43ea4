// The pick list's command loop: the key table with its two-key sequences,
// movement with and without wrapping, one-line scrolling, the search by
// typed characters, and how often the item texts are asked for.
#include <gtest/gtest.h>

#include <random>

#include "ui/pick_list.h"
#include "ui/pick_list_testutil.h"

namespace zev::ui {
namespace {

// Drives a PickList with key presses and compares the current item, top item, search text and
// painted cells with expected values. The table-driven tests create a list for each case, press
// its keys, check the outcome and dispose of the list before the next creation. Item texts and
// kinds set up by a test reach the list through its item-text operation, whose requests are
// recorded in calls_, while view_ holds the painted picture. The expected numbers rest on a window
// of 13 visible rows: the last top item of 40 is 40 - 13 + 1 = 28.
const Key kUp = Key::Named(KeyName::kUp);
const Key kDown = Key::Named(KeyName::kDown);
const Key kLeft = Key::Named(KeyName::kLeft);
const Key kRight = Key::Named(KeyName::kRight);
const Key kPgUp = Key::Named(KeyName::kPageUp);
const Key kPgDn = Key::Named(KeyName::kPageDown);
const Key kHome = Key::Named(KeyName::kHome);
const Key kEnd = Key::Named(KeyName::kEnd);

// Masking with 0x1F keeps the low five bits, so 'Q' (0x51) becomes 0x11, the code LookUp compares
// with; the letter's case makes no difference.
Key Ctrl(char letter) { return Key::Char(static_cast<uint8_t>(letter & 0x1F)); }
Key Ch(char c) { return Key::Char(static_cast<uint8_t>(c)); }
std::vector<Key> Repeat(Key key, int times) { return std::vector<Key>(times, key); }
// Takes the first sequence by value, so the caller's vector stays as it was while the copy is
// extended and returned.
std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PickListCommandsTest : public PickListFixture {
 protected:
  // The screen agrees with the model: row r shows item top + r - 1, and
  // only the current item's row is highlighted.
  void ExpectPictureMatches() {
    for (int row = 1; row <= list_.VisibleRows(); ++row) {
      const uint16_t item = static_cast<uint16_t>(list_.TopItem() + row - 1);
      // Items count from 1 and texts_ from 0, hence item - 1. With no texts given, the expected
      // text is the generated path for that item number.
      const Text text = texts_.empty() ? GeneratedPath(item) : texts_[item - 1];
      // The frame's top line takes screen row 1, so item row 1 is on screen row 2.
      const int screenRow = row + 1;
      // Column 1 is the frame and the text starts in column 3, so the range covers exactly the
      // text's length: 8 characters are read from columns 3 to 10.
      EXPECT_EQ(view_->RowText(screenRow, 3, 2 + static_cast<int>(text.size())), text)
          << "row " << row;
      // Samples one cell in the middle of the row for the highlight. The two attributes hold for
      // normal items; rows of other kinds use other pairs, so the tests that set kinds check their
      // colours themselves.
      EXPECT_EQ(view_->AttributeAt(40, screenRow), item == list_.CurrentItem() ? 0x70 : 0x1F)
          << "row " << row;
    }
    if (list_.HasScrollBar()) {
      EXPECT_EQ(view_->CharAt(80, list_.SliderRow()), 178);
    }
  }
};

// One row of the movement table: `keys` are pressed on a new list of `items` items that starts at
// item 1, and `current` and `top` are the state expected afterwards.
struct MoveCase {
  const char* name;
  uint16_t items;
  std::vector<Key> keys;
  uint16_t current;
  uint16_t top;
};

TEST_F(PickListCommandsTest, MovementFollowsTheKeyTable) {
  // Worked with R = 13 and 40 items: 19 downs give item 20 with top 20 - 13 + 1 = 8, and page up
  // then gives item 20 - 13 = 7 on the top row. Page down from item 2 gives 2 + 13 = 15 on the
  // bottom row, so top 3; from item 27 it is limited to 40, top 28.
  const MoveCase cases[] = {
      // Two and thirteen items wrap; fourteen do not.
      {"2: down on the last wraps", 2, {kDown, kDown}, 1, 1},
      {"2: up on the first wraps", 2, {kUp}, 2, 1},
      {"13: down on the last wraps", 13, {kEnd, kDown}, 1, 1},
      {"13: up on the first wraps", 13, {kUp}, 13, 1},
      {"14: down on the last does nothing", 14, {kEnd, kDown}, 14, 2},
      {"14: up on the first does nothing", 14, {kUp}, 1, 1},
      {"14: page down from 1 reaches 14", 14, {kPgDn}, 14, 2},
      {"40: page up from 20 on the bottom row", 40, Repeat(kDown, 19), 20, 8},
      {"40: ... gives item 7 on the top row", 40, Then(Repeat(kDown, 19), {kPgUp}), 7, 7},
      {"40: near the top", 40, Then(Repeat(kDown, 13), Repeat(kUp, 11)), 3, 2},
      {"40: page up with top 2", 40, Then(Repeat(kDown, 13), Then(Repeat(kUp, 11), {kPgUp})), 1, 1},
      {"40: page up with top 1 goes to item 1", 40, {kDown, kDown, kPgUp}, 1, 1},
      {"40: page up on item 1 does nothing", 40, {kPgUp}, 1, 1},
      {"5: page up on item 1 wraps", 5, {kPgUp}, 5, 1},
      {"40: page down shows c + R on the bottom row", 40, {kDown, kPgDn}, 15, 3},
      {"40: page down twice", 40, {kPgDn, kPgDn}, 27, 15},
      {"40: page down near the end", 40, {kPgDn, kPgDn, kPgDn}, 40, 28},
      {"40: page down on the last page", 40, {kEnd, kUp, kUp, kPgDn}, 40, 28},
      {"40: page down on item 40 does nothing", 40, {kEnd, kPgDn}, 40, 28},
      {"5: page down goes to the last", 5, {kPgDn}, 5, 1},
      {"5: page down on the last wraps", 5, {kPgDn, kPgDn}, 1, 1},
      {"40: end", 40, {kEnd}, 40, 28},
      {"40: home", 40, {kEnd, kHome}, 1, 1},
      {"40: one-line scroll down", 40, Repeat(kDown, 13), 14, 2},
      {"40: one-line scroll up", 40, Then(Repeat(kDown, 13), Repeat(kUp, 13)), 1, 1},
      {"40: up inside the window", 40, Then(Repeat(kDown, 13), Repeat(kUp, 12)), 2, 2},
      {"aliases of previous", 40, {kEnd, Ctrl('E'), Ctrl('W'), kLeft, Ctrl('S')}, 36, 28},
      {"aliases of next", 40, {Ctrl('X'), Ctrl('Z'), kRight, Ctrl('D')}, 5, 1},
      {"^R is page up", 40, Then(Repeat(kDown, 19), {Ctrl('R')}), 7, 7},
      {"PgDn keeps page down", 40, {kPgDn}, 14, 2},
      {"^K ^C is no command", 40, {kDown, Ctrl('K'), Ctrl('C')}, 2, 1},
      {"^Q ^C is end", 40, {Ctrl('Q'), Ctrl('C')}, 40, 28},
      {"^Q c is end", 40, {Ctrl('Q'), Ch('c')}, 40, 28},
      {"^Q ^R is home", 40, {kEnd, Ctrl('Q'), Ctrl('R')}, 1, 1},
      {"^Q R is home", 40, {kEnd, Ctrl('Q'), Ch('R')}, 1, 1},
      {"^Q r is home", 40, {kEnd, Ctrl('Q'), Ch('r')}, 1, 1},
      {"^Q takes the next key", 40, {Ctrl('Q'), kDown, kDown}, 2, 1},
      {"^Q x is no command", 40, {Ctrl('Q'), Ch('x')}, 1, 1},
      {"1 item: every move stays", 1, {kDown, kUp, kPgDn, kPgUp, kEnd}, 1, 1},
  };
  for (const MoveCase& c : cases) {
    // Puts the case's name into each failure message, since the checks below share their lines
    // among all cases.
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(c.items));
    Press(c.keys);
    EXPECT_EQ(list_.CurrentItem(), c.current);
    EXPECT_EQ(list_.TopItem(), c.top);
    ExpectPictureMatches();
    // CreatePickList requires a list that is not created already, so the same list_ must be
    // released before the next case.
    list_.DisposePickList();
  }
}

TEST_F(PickListCommandsTest, RandomKeysKeepThePictureInStep) {
  const Key keys[] = {kUp,       kDown,   kPgUp,   kPgDn,    kHome,   kEnd,    Ctrl('E'),
                      Ctrl('X'), Ch('C'), Ch(':'), Ch('\\'), Ch('D'), Ch('1'), Ch('3')};
  // The fixed seed and the plain remainder below, instead of a library distribution, give the same
  // key sequence on every run and standard library, so a failure can be repeated.
  std::mt19937 random(20240601);
  // The counts lie close around the 13 rows: 12 and 13 items wrap, 14 is the first count that
  // scrolls, with 2 as its last top item.
  for (uint16_t items : {1, 2, 3, 12, 13, 14, 15, 27, 40, 300}) {
    SCOPED_TRACE(testing::Message() << items << " items");
    ASSERT_TRUE(Create(items));
    for (int step = 0; step < 400; ++step) {
      Press({keys[random() % std::size(keys)]});
      // Ends the test at the first failing key, so that later steps do not bury the failure under
      // follow-up messages.
      if (HasFailure()) return;
    }
    // Compared after the 400th key, when the picture is the sum of many row shifts, recolourings
    // and full redraws.
    ExpectPictureMatches();
    list_.DisposePickList();
  }
}

TEST_F(PickListCommandsTest, ItemTextsAreAskedForOnEveryDraw) {
  ASSERT_TRUE(Create(40));
  list_.ShowPickList();
  // One request for each visible row; the other 27 items are not asked for.
  EXPECT_EQ(CallsFor(ItemPurpose::kDraw), 13);
  Forget();
  Press({kDown});  // the highlight moves: both rows keep their texts
  EXPECT_TRUE(calls_.empty());
  // Together with the press above this makes 12 downs, which puts the highlight on item 13, the
  // bottom row, without scrolling. The next down must therefore scroll.
  Press(Repeat(kDown, 11));
  Forget();
  Press({kDown});  // one line of scrolling draws the uncovered row alone
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].item, 14);
  EXPECT_EQ(calls_[0].purpose, ItemPurpose::kDraw);
  Forget();
  // From item 14 with top 2, twelve ups reach item 2 on the top row by recolouring alone. The
  // thirteenth scrolls back to top 1 and asks for item 1, the uncovered row.
  Press({kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp});
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].item, 1);
  Forget();
  Press({kEnd});  // any other change of the top item redraws every row
  EXPECT_EQ(CallsFor(ItemPurpose::kDraw), 13);
  // With the count above, this shows that none of the requests had a purpose other than drawing.
  EXPECT_EQ(calls_.size(), 13u);
}

TEST_F(PickListCommandsTest, ScrollingByOneLineShiftsTheRows) {
  ASSERT_TRUE(Create(40));
  // Twelve downs reach the bottom row and the thirteenth scrolls. MoveTo then swaps whole rows,
  // edge cells included, and has to put the edges back.
  Press(Repeat(kDown, 13));
  ExpectPictureMatches();
  // The frame's edges stay put while the rows move.
  for (int row = 2; row <= 14; ++row) EXPECT_EQ(view_->CharAt(1, row), 179);
  // The arrows (24 and 25) sit on the first and last interior rows, which leaves rows 3 to 13 for
  // the track and slider.
  EXPECT_EQ(view_->CharAt(80, 2), 24);
  EXPECT_EQ(view_->CharAt(80, 14), 25);
  // Counting the sliders, rather than looking at one expected row, also catches a second one
  // carried along by the shifted rows.
  int sliders = 0;
  for (int row = 3; row <= 13; ++row) sliders += view_->CharAt(80, row) == 178 ? 1 : 0;
  EXPECT_EQ(sliders, 1);
}

// The order matters to the expected numbers: items 3 and 4 share the beginning D:\D, and the C:
// items lie at both ends, so a search can run from item 7 round to item 1.
std::vector<Text> SearchItems() {
  return {"C:\\ALPHA", "C:\\TOOLS", "D:\\DATA", "D:\\DOCS", "E:\\TOOLS", "C:\\BETA", "C:\\TEMP"};
}

// `search` is the text expected after the last key, upper-cased as SearchText returns it; it is
// empty when that key cleared the search.
struct SearchCase {
  const char* name;
  std::vector<Key> keys;
  uint16_t current;
  Text search;
};

TEST_F(PickListCommandsTest, TypedCharactersSearchFromTheCurrentItem) {
  // Each character searches again from the current item. After End, "C:\T" still matches item 7,
  // but the added O fails there and on item 1, so the search wraps to item 2. Clearing happens in
  // two ways: unknown commands clear directly, while ^J, Ins, Del, F7, F8 and ^K ^B arrive as
  // typed characters below 32, which Search refuses. Either way the highlight stays where it was.
  const SearchCase cases[] = {
      {"D finds the first D", {Ch('D')}, 3, "D"},
      {"lower case is upper-cased", {Ch('d')}, 3, "D"},
      {"D then X clears the search, highlight stays", {Ch('D'), Ch('X')}, 3, ""},
      {"a longer prefix moves on", {Ch('D'), Ch(':'), Ch('\\'), Ch('D'), Ch('O')}, 4, "D:\\DO"},
      {"the current item is examined first", {Ch('C'), Ch(':')}, 1, "C:"},
      {"wraps from N to 1", {kEnd, Ch('C'), Ch(':'), Ch('\\'), Ch('T'), Ch('O')}, 2, "C:\\TO"},
      {"wraps past the start to a later match",
       {kDown, kDown, Ch('C'), Ch(':'), Ch('\\'), Ch('T')},
       7,
       "C:\\T"},
      {"no match clears and stays", {kDown, Ch('Z')}, 2, ""},
      {"space is searched", {Ch(' ')}, 1, ""},
      {"movement clears the search", {Ch('D'), kDown}, 4, ""},
      {"Ctrl+PgUp clears the search", {Ch('D'), Key::Named(KeyName::kCtrlPageUp)}, 3, ""},
      {"Ctrl+PgDn clears the search", {Ch('D'), Key::Named(KeyName::kCtrlPageDown)}, 3, ""},
      {"F1 keeps the search", {Ch('D'), Key::Named(KeyName::kF1), Ch(':')}, 3, "D:"},
      {"a control key clears", {Ch('D'), Ctrl('A')}, 3, ""},
      {"DEL (127) clears", {Ch('D'), Ch('\x7f')}, 3, ""},
      {"^J clears", {Ch('D'), Key::Char(10)}, 3, ""},
      {"Del clears", {Ch('D'), Key::Named(KeyName::kDelete)}, 3, ""},
      {"Ins clears", {Ch('D'), Key::Named(KeyName::kInsert)}, 3, ""},
      {"F7 clears", {Ch('D'), Key::Named(KeyName::kF7)}, 3, ""},
      {"F8 clears", {Ch('D'), Key::Named(KeyName::kF8)}, 3, ""},
      {"an unknown extended key clears", {Ch('D'), Key::Named(KeyName::kOtherExtended)}, 3, ""},
      {"^K D is no entry", {Ch('D'), Ctrl('K'), Ch('D')}, 3, ""},
      {"^K ^B clears", {Ch('D'), Ctrl('K'), Ctrl('B')}, 3, ""},
      {"^K ^K clears", {Ch('D'), Ctrl('K'), Ctrl('K')}, 3, ""},
      {"^K ^H clears", {Ch('D'), Ctrl('K'), Ctrl('H')}, 3, ""},
      {"^K x is no command and clears", {Ch('D'), Ctrl('K'), Ch('x')}, 3, ""},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(7, SearchItems()));
    Press(c.keys);
    EXPECT_EQ(list_.CurrentItem(), c.current);
    EXPECT_EQ(list_.SearchText(), c.search);
    ExpectPictureMatches();
    list_.DisposePickList();
  }
}

// After ^K a letter counts as its control character for the lookup, but the key as pressed is
// searched for: 'b' is accepted as ^B, yet the search receives 'b' and not code 2.
TEST_F(PickListCommandsTest, KSequenceFinishedWithALetterSearchesForIt) {
  ASSERT_TRUE(Create(4, {"A:\\", "B:\\", "H:\\", "K:\\"}));
  Press({Ctrl('K'), Ch('b')});
  EXPECT_EQ(list_.CurrentItem(), 2);
  EXPECT_EQ(list_.SearchText(), "B");
  // Home clears the "B" left from before; otherwise the text would become "BK" and match nothing.
  Press({kHome, Ctrl('K'), Ch('K')});
  EXPECT_EQ(list_.CurrentItem(), 4);
  Press({kHome, Ctrl('K'), Ch('H')});
  EXPECT_EQ(list_.CurrentItem(), 3);
}

TEST_F(PickListCommandsTest, SixteenthCharacterClearsTheSearch) {
  // Fifteen characters reach up to the L. The sixteenth, M, would still match this path, so the
  // limit alone can account for the cleared search.
  const Text path = "C:\\ABCDEFGHIJKLMNOPQRST";
  ASSERT_TRUE(Create(3, {"A:\\", "B:\\", path}));
  std::vector<Key> keys;
  for (size_t i = 0; i < 15; ++i) keys.push_back(Ch(path[i]));
  Press(keys);
  EXPECT_EQ(list_.CurrentItem(), 3);
  EXPECT_EQ(list_.SearchText(), path.substr(0, 15));
  Forget();
  Press({Ch(path[15])});
  EXPECT_EQ(list_.SearchText(), "");
  EXPECT_EQ(list_.CurrentItem(), 3);
  EXPECT_TRUE(calls_.empty()) << "a cleared search examines nothing";
}

TEST_F(PickListCommandsTest, SearchMatchOutsideTheWindowIsShownAtTheNearEdge) {
  // Generated paths fill the list, and the two replaced texts give X and Y one match each, one
  // below the first window and one above the later window.
  std::vector<Text> texts;
  for (uint16_t i = 1; i <= 40; ++i) texts.push_back(GeneratedPath(i));
  texts[29] = "X:\\BELOW";  // item 30
  texts[1] = "Y:\\ABOVE";   // item 2
  ASSERT_TRUE(Create(40, texts));
  Press({Ch('X')});
  EXPECT_EQ(list_.CurrentItem(), 30);
  // Item 30 lies below the window, so it goes to the bottom row: 30 - 13 + 1 = 18.
  EXPECT_EQ(list_.TopItem(), 18);  // on the bottom row
  ExpectPictureMatches();
  // The miss clears the search but leaves item 30 current. The second Y thus starts a new search
  // there and wraps round to item 2.
  Press({Ch('Y')});  // a miss: "XY" matches nothing
  Press({Ch('Y')});
  EXPECT_EQ(list_.CurrentItem(), 2);
  EXPECT_EQ(list_.TopItem(), 2);  // on the top row
  ExpectPictureMatches();
}

TEST_F(PickListCommandsTest, SearchAsksEachCandidateOnceWithThePurposeSearch) {
  ASSERT_TRUE(Create(7, SearchItems()));
  list_.ShowPickList();
  Forget();
  // The down key only recolours rows and asks for no text, so calls_ holds the search alone: items
  // 2 to 7, then 1.
  Press({kDown, Ch('Q')});  // no match: every item is examined once
  EXPECT_EQ(CallsFor(ItemPurpose::kSearch), 7);
  EXPECT_EQ(calls_.front().item, 2);
  EXPECT_EQ(calls_.back().item, 1);
}

TEST_F(PickListCommandsTest, SearchUpperCasesAccentedLetters) {
  // 0x84 (a with diaeresis) upper-cases to 0x8E in code page 437.
  ASSERT_TRUE(Create(3, {"C:\\A", "C:\\\x8ERGER", "C:\\\x84Z"}));
  // The first three characters already match item 1; the lower-case 0x84 moves on to item 2, which
  // stores the upper-case form. The z then finds item 3, stored in lower case, because both the
  // typed text and the item texts are upper-cased before comparison.
  Press({Ch('c'), Ch(':'), Ch('\\'), Key::Char(0x84)});
  EXPECT_EQ(list_.CurrentItem(), 2);
  Press({Ch('z')});
  EXPECT_EQ(list_.CurrentItem(), 3);
}

TEST_F(PickListCommandsTest, TypedCharactersAreIgnoredWithoutSearch) {
  MemoryPickListView view;
  // Declared after the view so that it is destroyed first: the destructor erases a list still on
  // the screen and needs its view for that. EnableSearch is deliberately not called on it.
  PickList list;
  ASSERT_TRUE(list.CreatePickList(
      view, PickListWindow{}, StartUpColours(), true, 77, 3,
      [](uint16_t item, ItemPurpose, ItemKind*) { return GeneratedPath(item); },
      CaseMapTable::BuiltIn()));
  // HandleKey asserts that the list is shown, so this has to come before the first key.
  list.ShowPickList();
  list.HandleKey(Key::Char('C'));
  list.HandleKey(Key::Char(':'));
  EXPECT_EQ(list.SearchText(), "");
  EXPECT_EQ(list.CurrentItem(), 1);
}

TEST_F(PickListCommandsTest, ItemKindsColourSkipAndRefuseEnter) {
  ASSERT_TRUE(Create(4, {"A:\\ONE", "A:\\TWO", "A:\\THREE", "A:\\FOUR"}));
  // Kinds are set before the list is shown, because drawing a row records its kind, and Enter and
  // movement later read that record.
  kinds_[2] = ItemKind::kSkipped;
  kinds_[3] = ItemKind::kUnselectable;
  list_.ShowPickList();
  EXPECT_EQ(view_->AttributeAt(10, 3), StartUpColours()[kPairSkipped].colour);
  EXPECT_EQ(view_->AttributeAt(10, 4), StartUpColours()[kPairAlternate].colour);
  // Both TWO and THREE begin with the typed text, but item 2 is skipped, so the search settles on
  // item 3.
  Press({Ch('A'), Ch(':'), Ch('\\'), Ch('T')});
  EXPECT_EQ(list_.CurrentItem(), 3) << "the skipped item never matches";
  EXPECT_EQ(view_->AttributeAt(10, 4), StartUpColours()[kPairAlternateHighlight].colour);
  Press({Key::Char(kEnterCode)});
  // PickListEnding reports kQuit for anything but a selection, so it gives this value while the
  // loop is still running. The next keys take effect, which shows that the loop had not ended.
  EXPECT_EQ(list_.PickListEnding(), EndingCommand::kQuit) << "Enter is ignored";
  Press({kDown, Key::Char(kEnterCode)});
  EXPECT_EQ(list_.PickListEnding(), EndingCommand::kSelect);
  EXPECT_EQ(list_.ChosenItem(), 4);
}

// `skipped` holds item numbers counted from 1; `current` is the item expected once the keys have
// been pressed and the skipped items passed over.
struct SkipCase {
  const char* name;
  std::vector<uint16_t> skipped;
  std::vector<Key> keys;
  uint16_t current;
};

TEST_F(PickListCommandsTest, MovementPassesOverSkippedItems) {
  // End on a skipped item 40 goes on backwards to 39. Thirteen downs scroll item 14 into view; its
  // kind is known from the row just drawn, so movement goes on to 15. An empty key list checks the
  // item chosen when the list is first shown.
  const SkipCase cases[] = {
      {"the first item is skipped at the start", {1}, {}, 2},
      {"down over one", {2}, {kDown}, 3},
      {"down over two", {2, 3}, {kDown}, 4},
      {"up over one", {3}, {kDown, kDown, kUp}, 2},
      {"home on a skipped first item", {1}, {kEnd, kHome}, 2},
      {"end on a skipped last item turns back", {40}, {kEnd}, 39},
      {"down into the uncovered row", {14}, Repeat(kDown, 13), 15},
      {"up at the top turns back", {1}, {kDown, kUp}, 2},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(40));
    for (uint16_t item : c.skipped) kinds_[item] = ItemKind::kSkipped;
    Press(c.keys);
    EXPECT_EQ(list_.CurrentItem(), c.current);
    list_.DisposePickList();
  }
}

#ifndef NDEBUG
// The contracts of creation and of a key are asserted: a second creation and
// a key for a list not shown end the process.
TEST(PickListContractsDeathTest, SecondCreationAndKeyBeforeShowingAreRefused) {
  // This style runs the test program afresh for each death check instead of carrying on in a
  // forked copy, so the check does not depend on threads already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemoryPickListView view;
  PickList list;
  auto create = [&] {
    return list.CreatePickList(
        view, PickListWindow{}, StartUpColours(), true, 77, 3,
        [](uint16_t item, ItemPurpose, ItemKind*) { return GeneratedPath(item); },
        CaseMapTable::BuiltIn());
  };
  ASSERT_TRUE(create());
  // The pattern is looked for in the failed assertion's message, which contains the condition's
  // text. The process that ends is a child, so `list` here remains created and not shown.
  EXPECT_DEATH(list.HandleKey(kDown), "shown_");
  EXPECT_DEATH((void)create(), "!created_");
  list.ShowPickList();
  // The same key is accepted once the list is shown, which ties the refusal above to the missing
  // ShowPickList call.
  EXPECT_TRUE(list.HandleKey(kDown));
  EXPECT_EQ(list.CurrentItem(), 2);
}
#endif

}  // namespace
}  // namespace zev::ui
