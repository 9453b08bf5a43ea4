// The console view through a double of the Win32 console: the keys of the
// list's key table as a PC keyboard gives them in input records, Ctrl-C,
// Ctrl-Break, resizes, the 16 colours, and the earlier screen buffer, input
// mode and break handling back on every way out of the list.
#include "ui/win32console/console_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory/memory_host.h"
#include "ui/pick_list.h"
#include "ui/pick_list_colours.h"
#include "ui/pick_list_testutil.h"

namespace zev::ui {
namespace {

namespace cs = control_state;

// A console: two screen buffers (the earlier one and at most one of the
// list's), the input mode, the break handler, and a queue of input records
// that ends the input when it runs dry.
class ConsoleDouble : public ConsoleApi {
 public:
  // Everything the double knows lives here, outside the double, because the view owns the double
  // and destroys it. A test can still look at the state afterwards, and can assign a fresh State
  // between cases.
  struct State {
    bool attached = true;
    // The two refusals stop Show at different points: this one before anything has changed,
    // refuseInputMode after the own buffer is already active, so that Show has to switch back by
    // itself.
    bool refuseOwnBuffer = false;
    bool refuseInputMode = false;
    int columns = 80;
    int rows = 25;
    bool ownActive = false;
    int ownCreated = 0;
    int ownColumns = 0;
    int ownRows = 0;
    // The first three bits are ones the view must clear while the list is up; the others must
    // survive its change of mode. The whole value must be back afterwards.
    uint32_t inputMode = input_mode::kProcessedInput | input_mode::kLineInput |
                         input_mode::kEchoInput | input_mode::kMouseInput |
                         input_mode::kExtendedFlags | input_mode::kQuickEditMode;
    bool ignoringBreak = false;
    int beeps = 0;
    std::deque<ConsoleInputEvent> input;
    // The list's buffer: characters and attributes by row.
    std::vector<std::u16string> text;
    std::vector<std::vector<uint16_t>> attributes;
    // Called before each record is handed out (to resize the window).
    std::function<void(const ConsoleInputEvent&)> beforeRead;
    // Changes of the list's buffer while it is active; each is reported in
    // the input as the console reports it, while window input is on (up to
    // a bound, so that a view that answers each with another still ends),
    // ahead of the queued records and without beforeRead.
    std::deque<ConsoleInputEvent> echoes;
    // Counts only changes made while the own buffer is active and window input is on. The sizing
    // inside ActivateOwnBuffer comes before Show sets the new mode, so it does not count.
    int ownResizes = 0;
    int echoesLeft = 50;
    // The largest buffer the list's buffer had: a row drawn beyond the
    // window is caught by WriteRow.
    int drawnRows = 0;
  };

  // Keeps a reference, not a copy: the State must outlive the double and so the view that owns it.
  explicit ConsoleDouble(State* state) : s_(*state) {}

  // `why` is written only on refusal; the view passes its own reason text here, which
  // NoScreenReason then returns.
  bool Attached(std::string* why) override {
    if (!s_.attached) *why = "Standard input is not a console";
    return s_.attached;
  }
  // Reports whatever the test has put in the state by now, so a test resizes the window simply by
  // changing columns and rows.
  bool WindowSize(int* columns, int* rows) override {
    *columns = s_.columns;
    *rows = s_.rows;
    return true;
  }
  // Refuses a second activation while the list's buffer is up, and counts the successful ones, so
  // that a test can tell that one run took exactly one buffer.
  bool ActivateOwnBuffer() override {
    if (s_.refuseOwnBuffer || s_.ownActive) return false;
    s_.ownActive = true;
    ++s_.ownCreated;
    ResizeOwnBuffer(s_.columns, s_.rows);
    return true;
  }
  // Only the flag changes; the text and attributes last drawn stay in the state.
  void ActivateEarlierBuffer() override { s_.ownActive = false; }
  void ResizeOwnBuffer(int columns, int rows) override {
    // The view must recognise this echo as its own doing. If it took it for a new window size it
    // would resize again, and each resize would queue another echo until echoesLeft reached 0.
    if (s_.ownActive && (s_.inputMode & input_mode::kWindowInput) != 0 && s_.echoesLeft > 0) {
      --s_.echoesLeft;
      ++s_.ownResizes;
      ConsoleInputEvent echo;
      echo.kind = ConsoleInputEvent::Kind::kBufferSize;
      s_.echoes.push_back(echo);
    }
    s_.ownColumns = columns;
    s_.ownRows = rows;
    // A new size wipes the whole buffer to blanks in attribute 0x07, so whatever a test finds in
    // it later was drawn after the resize.
    s_.text.assign(static_cast<size_t>(rows), std::u16string(static_cast<size_t>(columns), u' '));
    s_.attributes.assign(static_cast<size_t>(rows),
                         std::vector<uint16_t>(static_cast<size_t>(columns), 0x07));
  }
  bool InputMode(uint32_t* mode) override {
    *mode = s_.inputMode;
    return true;
  }
  bool SetInputMode(uint32_t mode) override {
    // A refusal leaves the stored mode as it was, so after a failed Show there is no mode to put
    // back.
    if (s_.refuseInputMode) return false;
    s_.inputMode = mode;
    return true;
  }
  void IgnoreBreak(bool on) override { s_.ignoringBreak = on; }
  void WriteRow(int column, int row, const std::u16string& text,
                const std::vector<uint16_t>& attributes) override {
    // A failed ASSERT returns from WriteRow only: the test is marked as failed but the list runs
    // on. The row checks also keep the indexing below within the buffer.
    ASSERT_TRUE(s_.ownActive) << "drawn with the earlier buffer active";
    ASSERT_GE(row, 0);
    ASSERT_LT(row, s_.ownRows);
    // Counts calls, not screen rows: the view writes a row with text twice, first its cells and
    // then its text. The tests compare the count only with an earlier value of itself.
    ++s_.drawnRows;
    // Row and column count from 0 here. What passes the right edge is cut off, and text and
    // attributes are clipped separately because each has its own length.
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < s_.ownColumns; ++i) {
      s_.text[row][column + i] = text[i];
    }
    for (size_t i = 0; i < attributes.size() && column + static_cast<int>(i) < s_.ownColumns; ++i) {
      s_.attributes[row][column + i] = attributes[i];
    }
  }
  bool ReadInput(ConsoleInputEvent* event) override {
    // Echoes go first and skip beforeRead, so a hook that counts or answers resize records sees
    // only those the test queued.
    if (!s_.echoes.empty()) {
      *event = s_.echoes.front();
      s_.echoes.pop_front();
      return true;
    }
    // An empty queue stands for input that is gone: ReadKey turns the false into kNone, and the
    // list ends. A test without a closing key therefore still finishes.
    if (s_.input.empty()) return false;
    *event = s_.input.front();
    s_.input.pop_front();
    // The record is already off the queue but the view has not seen it yet. A hook that changes
    // the window size here has done so by the time the view handles the record and asks for
    // WindowSize.
    if (s_.beforeRead) s_.beforeRead(*event);
    return true;
  }
  void Beep() override { ++s_.beeps; }

 private:
  State& s_;
};

// A unit of 0 means the key carries no character. The decoder then goes by the virtual-key code
// and the control state, or reports an extended key the table does not name.
ConsoleInputEvent KeyDown(uint16_t virtualKey, char16_t unit = 0, uint32_t state = 0,
                          uint16_t repeat = 1) {
  ConsoleInputEvent e;
  e.kind = ConsoleInputEvent::Kind::kKey;
  e.keyDown = true;
  e.virtualKey = virtualKey;
  e.unicodeChar = unit;
  e.controlState = state;
  e.repeatCount = repeat;
  return e;
}

// The character stays in the release record, which matters for Alt: a release of Alt with a
// character is how a code typed on the number pad arrives.
ConsoleInputEvent KeyUp(uint16_t virtualKey, char16_t unit = 0, uint32_t state = 0) {
  ConsoleInputEvent e = KeyDown(virtualKey, unit, state);
  e.keyDown = false;
  return e;
}

// The record carries no size of its own; the view asks WindowSize when it gets one.
ConsoleInputEvent BufferSize() {
  ConsoleInputEvent e;
  e.kind = ConsoleInputEvent::Kind::kBufferSize;
  return e;
}

Key Named(KeyName n) { return Key::Named(n); }
Key Char(uint8_t c) { return Key::Char(c); }

// One decoder takes the whole sequence, because the first half of a surrogate pair is kept in it
// until the second half comes. A decoder for each event would lose the pair.
std::vector<Key> Decoded(const std::vector<ConsoleInputEvent>& events) {
  ConsoleKeyDecoder decoder;
  std::deque<Key> keys;
  for (const ConsoleInputEvent& e : events) decoder.Decode(e, &keys);
  return {keys.begin(), keys.end()};
}

// The UTF-8 cases by hand: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The pair D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, hence F0 9F 98 80. Ctrl+K without a character
// gives 0x4B & 0x1F = 11. AltGr sets both Ctrl and Alt, so neither the Alt rule nor the
// Ctrl+letter rule applies and its character goes through.
TEST(ConsoleKeyDecoderTest, TheKeysOfTheKeyTableByVirtualKeyAndControlState) {
  struct Case {
    const char* what;
    std::vector<ConsoleInputEvent> events;
    // An empty list means that the events must give no key at all, which is different from
    // kOtherExtended: the list acts on that one, for instance by clearing its search.
    std::vector<Key> keys;
  } cases[] = {
      {"Up", {KeyDown(vk::kUp, 0, cs::kEnhancedKey)}, {Named(KeyName::kUp)}},
      {"Down on the number pad", {KeyDown(vk::kDown)}, {Named(KeyName::kDown)}},
      {"Left", {KeyDown(vk::kLeft)}, {Named(KeyName::kLeft)}},
      {"Right", {KeyDown(vk::kRight)}, {Named(KeyName::kRight)}},
      {"Shift+Down", {KeyDown(vk::kDown, 0, cs::kShift)}, {Named(KeyName::kDown)}},
      {"PgUp", {KeyDown(vk::kPrior)}, {Named(KeyName::kPageUp)}},
      {"PgDn", {KeyDown(vk::kNext)}, {Named(KeyName::kPageDown)}},
      {"Home", {KeyDown(vk::kHome)}, {Named(KeyName::kHome)}},
      {"End", {KeyDown(vk::kEnd)}, {Named(KeyName::kEnd)}},
      {"Insert", {KeyDown(vk::kInsert)}, {Named(KeyName::kInsert)}},
      {"Delete", {KeyDown(vk::kDelete)}, {Named(KeyName::kDelete)}},
      {"Ctrl+PgUp", {KeyDown(vk::kPrior, 0, cs::kLeftCtrl)}, {Named(KeyName::kCtrlPageUp)}},
      {"Ctrl+PgDn", {KeyDown(vk::kNext, 0, cs::kRightCtrl)}, {Named(KeyName::kCtrlPageDown)}},
      {"Ctrl+Home", {KeyDown(vk::kHome, 0, cs::kLeftCtrl)}, {Named(KeyName::kOtherExtended)}},
      {"Alt+Up", {KeyDown(vk::kUp, 0, cs::kLeftAlt)}, {Named(KeyName::kOtherExtended)}},
      {"F1", {KeyDown(vk::kF1)}, {Named(KeyName::kF1)}},
      {"F7", {KeyDown(vk::kF7)}, {Named(KeyName::kF7)}},
      {"F8", {KeyDown(vk::kF8)}, {Named(KeyName::kF8)}},
      {"F2", {KeyDown(vk::kF1 + 1)}, {Named(KeyName::kOtherExtended)}},
      {"Shift+F1", {KeyDown(vk::kF1, 0, cs::kShift)}, {Named(KeyName::kOtherExtended)}},
      {"Enter", {KeyDown(vk::kReturn, u'\r')}, {Char(13)}},
      {"Enter on the number pad", {KeyDown(vk::kReturn, u'\r', cs::kEnhancedKey)}, {Char(13)}},
      {"Ctrl+Enter is ^J", {KeyDown(vk::kReturn, u'\n', cs::kLeftCtrl)}, {Char(10)}},
      {"Escape", {KeyDown(vk::kEscape, 27)}, {Char(27)}},
      {"Backspace", {KeyDown(vk::kBack, 8)}, {Char(8)}},
      {"Tab", {KeyDown(vk::kTab, 9)}, {Char(9)}},
      {"Shift+Tab", {KeyDown(vk::kTab, 9, cs::kShift)}, {Named(KeyName::kOtherExtended)}},
      {"Ctrl-C with processed input off", {KeyDown('C', 3, cs::kLeftCtrl)}, {Char(3)}},
      {"Ctrl-E", {KeyDown('E', 5, cs::kRightCtrl)}, {Char(5)}},
      {"Ctrl-Q and Ctrl-R",
       {KeyDown('Q', 17, cs::kLeftCtrl), KeyDown('R', 18, cs::kLeftCtrl)},
       {Char(17), Char(18)}},
      {"Ctrl+letter without its character", {KeyDown('K', 0, cs::kLeftCtrl)}, {Char(11)}},
      {"Ctrl with Shift and a letter", {KeyDown('X', 24, cs::kLeftCtrl | cs::kShift)}, {Char(24)}},
      {"a letter", {KeyDown('A', u'a')}, {Char('a')}},
      {"a capital", {KeyDown('A', u'A', cs::kShift)}, {Char('A')}},
      {"a digit on the number pad", {KeyDown(0x68, u'8')}, {Char('8')}},
      {"AltGr types its character",
       {KeyDown('Q', u'@', cs::kLeftCtrl | cs::kRightAlt)},
       {Char('@')}},
      {"Alt+letter", {KeyDown('X', u'x', cs::kLeftAlt)}, {Named(KeyName::kOtherExtended)}},
      {"a character as UTF-8", {KeyDown(0xDE, u'\u00E9')}, {Char(0xC3), Char(0xA9)}},
      {"beyond U+FFFF, a surrogate pair",
       {KeyDown(0, 0xD83D), KeyDown(0, 0xDE00)},
       {Char(0xF0), Char(0x9F), Char(0x98), Char(0x80)}},
      {"half a surrogate pair", {KeyDown(0, 0xDE00)}, {}},
      {"Alt and the number pad, on Alt's release",
       {KeyUp(vk::kMenu, u'\u00E9')},
       {Char(0xC3), Char(0xA9)}},
      {"a repeated key",
       {KeyDown(vk::kDown, 0, 0, 3)},
       {Named(KeyName::kDown), Named(KeyName::kDown), Named(KeyName::kDown)}},
      {"a key's release", {KeyUp(vk::kDown), KeyUp('A', u'a')}, {}},
      {"modifiers alone",
       {KeyDown(vk::kShift, 0, cs::kShift), KeyDown(vk::kControl), KeyDown(vk::kMenu),
        KeyDown(vk::kCapital), KeyDown(vk::kLshift)},
       {}},
      {"Ctrl-Break is ignored", {KeyDown(vk::kCancel, 3, cs::kLeftCtrl)}, {}},
      {"the Apps key", {KeyDown(vk::kApps)}, {Named(KeyName::kOtherExtended)}},
      {"a resize", {BufferSize()}, {Named(KeyName::kResize)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decoded(c.events), c.keys) << c.what;
  }
}

// The low four bits are the foreground and the high four the background, each in the order blue,
// green, red, bright. So 0x9A has A = 1010, green and bright, in front, and 9 = 1001, blue and
// bright, behind.
TEST(ConsoleAttributeTest, PcAttributesAreTheConsolesSixteenColours) {
  namespace ca = console_attribute;
  // All three colours without the intensity bit: the light grey of PC colour 7. Bright white adds
  // the intensity bit.
  const uint16_t white = ca::kForegroundRed | ca::kForegroundGreen | ca::kForegroundBlue;
  struct Case {
    uint8_t pc;
    uint16_t console;
  } cases[] = {
      {0x07, white},                                                   // light grey on black
      {0x1F, white | ca::kForegroundIntensity | ca::kBackgroundBlue},  // bright white on blue
      {0x1E, ca::kForegroundRed | ca::kForegroundGreen | ca::kForegroundIntensity |
                 ca::kBackgroundBlue},                                          // yellow on blue
      {0x70, ca::kBackgroundRed | ca::kBackgroundGreen | ca::kBackgroundBlue},  // black on grey
      {0x06, ca::kForegroundRed | ca::kForegroundGreen},                        // brown
      {0x43, ca::kForegroundGreen | ca::kForegroundBlue | ca::kBackgroundRed},  // cyan on red
      {0x9A, ca::kForegroundGreen | ca::kForegroundIntensity | ca::kBackgroundBlue |
                 ca::kBackgroundIntensity},  // blink: the bright background
  };
  for (const Case& c : cases) {
    // The cast makes the message show a number; a uint8_t would be printed as a character.
    EXPECT_EQ(ConsoleAttributeOf(c.pc), c.console) << std::hex << int{c.pc};
  }
}

// The list of CD on a console double.
class ConsoleViewTest : public ::testing::Test {
 protected:
  // The list of `items` generated paths, or of `texts`.
  void Create(uint16_t items = 5, std::vector<Text> texts = {}) {
    // The double gets the address of console_, so the test keeps control of the console after the
    // view has taken the double over.
    auto api = std::make_unique<ConsoleDouble>(&console_);
    // Replacing an earlier view destroys it, and its destructor restores the console if it was
    // still shown. In the loops below each run has been erased by then, so the new State is not
    // touched.
    view_ = NewConsolePickListView(std::move(api), textConsole_);
    list_ = std::make_unique<PickList>();
    texts_ = std::move(texts);
    // Given texts decide the number of items, whatever `items` says; that is why the search cases
    // can pass 0.
    if (!texts_.empty()) items = static_cast<uint16_t>(texts_.size());
    auto operation = [this](uint16_t item, ItemPurpose, ItemKind*) {
      // With throwAfter_ at 20, calls 1 to 20 return a text and call 21 throws. A negative value
      // turns this off, and calls_ is then not counted either.
      if (throwAfter_ >= 0 && calls_++ >= throwAfter_) throw std::runtime_error("stop");
      // Items are numbered from 1, the vector from 0. The texts are read through `this` at each
      // call, so texts_ must stay unchanged while the list is in use.
      return texts_.empty() ? GeneratedPath(item) : texts_.at(item - 1);
    };
    ASSERT_TRUE(list_->CreatePickList(*view_, PickListWindow{2, 2, 79, 14}, StartUpColours(), true,
                                      77, items, operation, CaseMapTable::BuiltIn()));
    list_->EnableSearch();
    list_->SetItemMargins(1, 0);
    list_->AddScrollBar(kFrameRightEdge, 1, items);
  }
  // Adds to what is already queued; a test with several runs starts each from a fresh State.
  void Queue(const std::vector<ConsoleInputEvent>& events) {
    for (const ConsoleInputEvent& e : events) console_.input.push_back(e);
  }
  // The list's run as CD does it: run, then erase.
  void Run() {
    // Tests that look at the drawn rows call RunPickList themselves and erase only after looking,
    // since the list's buffer is still active between the two calls.
    list_->RunPickList();
    list_->ErasePickList();
  }
  // Checks the three things Show changes: the active buffer, the input mode and the break
  // handling. `what` names the case, as most callers run many of them.
  void ExpectAsBefore(const char* what) {
    EXPECT_FALSE(console_.ownActive) << what << ": the list's buffer is still active";
    EXPECT_EQ(console_.inputMode, earlierMode_) << what << ": the input mode is not put back";
    EXPECT_FALSE(console_.ignoringBreak) << what << ": Ctrl-Break is still taken";
  }
  // Takes screen rows from 1, as the list counts them. The tests index console_.attributes
  // directly, from 0, so attributes[2] belongs to Row(3).
  std::u16string Row(int row) const { return console_.text.at(static_cast<size_t>(row - 1)); }

  // The order of the members matters. They are destroyed from the last to the first, so the list
  // goes before the view it draws on, and the view before textConsole_ and console_, which it
  // still uses when it restores the screen.
  ConsoleDouble::State console_;
  // Taken from a State with its default values, so it also holds after a test assigns a fresh
  // State to console_.
  const uint32_t earlierMode_ = console_.inputMode;
  platform::MemoryHost host_;
  platform::Console textConsole_{host_};
  std::unique_ptr<PickListView> view_;
  std::unique_ptr<PickList> list_;
  std::vector<Text> texts_;
  // Negative means that the item function never throws.
  int throwAfter_ = -1;
  int calls_ = 0;
};

TEST_F(ConsoleViewTest, DownAndEnterPickTheSecondItemOnABufferOfTheListsOwn) {
  Create();
  bool checked = false;
  console_.beforeRead = [&](const ConsoleInputEvent&) {
    // The first record is enough: the list is up by the time it asks for input, and the mode does
    // not change between reads.
    if (checked) return;
    checked = true;
    // While the list is up: its own buffer, keys as records with Ctrl-C
    // among them, size changes reported, Ctrl-Break taken.
    EXPECT_TRUE(console_.ownActive);
    EXPECT_EQ(console_.inputMode &
                  (input_mode::kProcessedInput | input_mode::kLineInput | input_mode::kEchoInput),
              0U);
    EXPECT_NE(console_.inputMode & input_mode::kWindowInput, 0U);
    EXPECT_NE(console_.inputMode & input_mode::kMouseInput, 0U);  // the rest kept
    EXPECT_TRUE(console_.ignoringBreak);
  };
  // The release of Down must give no key; if it counted as a second press, item 3 would be chosen.
  Queue({KeyDown(vk::kDown, 0, cs::kEnhancedKey), KeyUp(vk::kDown), KeyDown(vk::kReturn, u'\r')});
  list_->RunPickList();
  EXPECT_TRUE(checked);
  EXPECT_EQ(list_->PickListEnding(), EndingCommand::kSelect);
  EXPECT_EQ(list_->ChosenItem(), 2);
  // The frame in Unicode, shrunk to its five items; the highlighted item
  // in black on grey, the others in bright white on blue.
  EXPECT_EQ(Row(1).substr(0, 3), u"\u2552\u2550\u2550");
  // Columns count from 0 in the string, so 79 is the last of the 80.
  EXPECT_EQ(Row(1)[79], u'\u2555');
  EXPECT_EQ(Row(2).substr(0, 12), u"\u2502 C:\\DIR001 ");
  EXPECT_EQ(Row(3).substr(1, 10), u" C:\\DIR002");
  // The frame's top is on row 1 and the five items are on rows 2 to 6, so its lower edge is on row
  // 7 and not at the foot of the window asked for.
  EXPECT_EQ(Row(7)[0], u'\u2558');
  // Row 3, column 4 on the screen, inside the text of the second item; the line below looks at the
  // same column of the first item.
  EXPECT_EQ(console_.attributes[2][3], ConsoleAttributeOf(0x70));
  EXPECT_EQ(console_.attributes[1][3], ConsoleAttributeOf(0x1F));
  list_->ErasePickList();
  ExpectAsBefore("Enter");
  EXPECT_EQ(console_.ownCreated, 1);
}

TEST_F(ConsoleViewTest, EveryWayOutPutsTheEarlierScreenBack) {
  struct Case {
    const char* what;
    std::vector<ConsoleInputEvent> events;
    EndingCommand ending;
  } cases[] = {
      {"Enter", {KeyDown(vk::kReturn, u'\r')}, EndingCommand::kSelect},
      {"Escape", {KeyDown(vk::kEscape, 27)}, EndingCommand::kQuit},
      {"Ctrl-C", {KeyDown(vk::kDown), KeyDown('C', 3, cs::kLeftCtrl)}, EndingCommand::kQuit},
      {"the input gone", {KeyDown(vk::kDown)}, EndingCommand::kQuit},
  };
  // In the case of the input gone, the queue runs dry after Down: ReadInput fails, ReadKey gives
  // kNone and the list ends as if quit.
  for (const Case& c : cases) {
    // Must come before Create and Queue, or it would throw away the records just queued.
    console_ = ConsoleDouble::State{};
    Create();
    Queue(c.events);
    Run();
    EXPECT_EQ(list_->PickListEnding(), c.ending) << c.what;
    ExpectAsBefore(c.what);
    EXPECT_EQ(console_.ownCreated, 1) << c.what;
  }
}

TEST_F(ConsoleViewTest, CtrlCLeavesTheListAsEscapeDoesAndCtrlBreakIsIgnored) {
  Create();
  // Down moves to item 2, Ctrl-Break gives no key, the second Down moves to item 3, and Ctrl-C
  // ends the list with Enter still in the queue.
  Queue({KeyDown(vk::kDown), KeyDown(vk::kCancel, 3, cs::kLeftCtrl), KeyDown(vk::kDown),
         KeyDown('C', 3, cs::kLeftCtrl), KeyDown(vk::kReturn, u'\r')});
  Run();
  EXPECT_EQ(list_->PickListEnding(), EndingCommand::kQuit);
  EXPECT_EQ(list_->CurrentItem(), 3);    // Ctrl-Break took nothing away
  EXPECT_EQ(console_.input.size(), 1U);  // Enter was never read
  ExpectAsBefore("Ctrl-C");
}

TEST_F(ConsoleViewTest, AnErrorUnwindingThroughTheListPutsTheScreenBack) {
  throwAfter_ = 20;  // while drawing, after the first rows
  Create(30);
  Queue({KeyDown(vk::kNext), KeyDown(vk::kNext), KeyDown(vk::kReturn, u'\r')});
  EXPECT_THROW(list_->RunPickList(), std::runtime_error);
  // The exception alone restores nothing, as the list object still exists outside RunPickList; the
  // screen comes back when the list is destroyed.
  EXPECT_TRUE(console_.ownActive);
  list_.reset();  // the list erases itself as the error passes
  ExpectAsBefore("an error");
  // The view has been restored by the list already, so its destructor's Restore finds nothing
  // shown and returns. The second check makes sure that this changes nothing.
  view_.reset();
  ExpectAsBefore("the view's end");
}

TEST_F(ConsoleViewTest, TheViewPutsTheScreenBackWhenItEndsWithoutRestore) {
  // No list takes part here: Show is called on the view directly, so only the view's destructor
  // can put the console back.
  view_ = NewConsolePickListView(std::make_unique<ConsoleDouble>(&console_), textConsole_);
  ASSERT_TRUE(view_->Show());
  EXPECT_TRUE(console_.ownActive);
  EXPECT_TRUE(console_.ignoringBreak);
  view_.reset();
  ExpectAsBefore("the view's end");
}

TEST_F(ConsoleViewTest, AResizeLaysTheListOutAgainOnTheNewSize) {
  Create();
  // The size changes just as the record is handed out. The view then finds 40 by 10 where it
  // remembered 80 by 25, resizes its buffer and returns kResize.
  console_.beforeRead = [&](const ConsoleInputEvent& e) {
    if (e.kind == ConsoleInputEvent::Kind::kBufferSize) {
      console_.columns = 40;
      console_.rows = 10;
    }
  };
  Queue({KeyDown(vk::kDown), BufferSize(), KeyDown(vk::kReturn, u'\r')});
  list_->RunPickList();
  EXPECT_EQ(console_.ownColumns, 40);
  EXPECT_EQ(console_.ownRows, 10);
  // The frame fitted to 40 columns from the top left, keeping the item.
  EXPECT_EQ(Row(1)[0], u'\u2552');
  EXPECT_EQ(Row(1)[39], u'\u2555');
  // Down came before the resize, so item 2 is chosen only if the new layout kept the current item.
  EXPECT_EQ(list_->ChosenItem(), 2);
  list_->ErasePickList();
  ExpectAsBefore("after a resize");
}

TEST_F(ConsoleViewTest, ShowThatFailsLeavesTheConsoleAsItWas) {
  // Show fails before it touches the input mode or the break handling, so all three parts of the
  // console must be as they were.
  console_.refuseOwnBuffer = true;
  Create();
  list_->ShowPickList();
  ExpectAsBefore("no buffer");
  EXPECT_EQ(console_.ownCreated, 0);

  console_ = ConsoleDouble::State{};
  // Here the buffer is already active when the mode is refused. Show must go back to the earlier
  // buffer itself: it never counts as shown, so a later Restore would do nothing.
  console_.refuseInputMode = true;
  Create();
  list_->ShowPickList();
  EXPECT_FALSE(console_.ownActive);
  EXPECT_FALSE(console_.ignoringBreak);
}

TEST_F(ConsoleViewTest, NoConsoleIsNoScreen) {
  console_.attached = false;
  auto api = std::make_unique<ConsoleDouble>(&console_);
  view_ = NewConsolePickListView(std::move(api), textConsole_);
  int columns = 0;
  int rows = 0;
  // A view that is not yet shown asks Attached before it asks for the size, and keeps the reason
  // the console gave.
  EXPECT_FALSE(view_->ScreenSize(&columns, &rows));
  EXPECT_EQ(view_->NoScreenReason(), "Standard input is not a console");
}

TEST_F(ConsoleViewTest, TheToneIsTheConsolesBeep) {
  // With no items the list sounds its tone. The view passes a tone on only while it is shown, so
  // the beep also proves that the list was up.
  Create(0);
  Queue({KeyDown(vk::kEscape, 27)});
  Run();
  EXPECT_EQ(console_.beeps, 1);  // the empty list's tone
  ExpectAsBefore("the empty list");
}

// A key as a PC keyboard types it: its press and its release.
std::vector<ConsoleInputEvent> Press(uint16_t virtualKey, char16_t unit = 0, uint32_t state = 0) {
  // The release carries the same character as the press, as a check that the decoder goes by
  // keyDown and not by whether there is a character.
  return {KeyDown(virtualKey, unit, state), KeyUp(virtualKey, unit, state)};
}
// Ctrl held down for a letter: Ctrl's own press and release around it.
std::vector<ConsoleInputEvent> CtrlPress(char letter) {
  const auto key = static_cast<uint16_t>(letter);
  // For a capital letter the virtual-key code is the letter itself, and its low five bits are the
  // control character: 'C' is 0x43, and 0x43 & 0x1F is 3. Pass capitals only.
  const auto code = static_cast<char16_t>(letter & 0x1F);
  // Four records but one key: the decoder drops Ctrl on its own and both releases.
  return {KeyDown(vk::kControl, 0, cs::kLeftCtrl), KeyDown(key, code, cs::kLeftCtrl),
          KeyUp(key, code, cs::kLeftCtrl), KeyUp(vk::kControl)};
}
// A letter, or the colon (Shift and the US layout's OEM 1 key).
std::vector<ConsoleInputEvent> Typed(char ch) {
  if (ch == ':') return Press(0xBA, u':', cs::kShift);
  const bool upper = ch >= 'A' && ch <= 'Z';
  // The virtual-key code of a letter is its capital, 32 below the small letter: 'd' is 100 and
  // gives 68, 'D'. This holds for letters only; other characters go through Press with their own
  // key code.
  const auto key = static_cast<uint16_t>(upper ? ch : ch - 32);
  return Press(key, static_cast<char16_t>(ch), upper ? cs::kShift : 0);
}
// Joins the groups in order, so that a case reads as a sequence of keystrokes.
std::vector<ConsoleInputEvent> Keys(std::initializer_list<std::vector<ConsoleInputEvent>> keys) {
  std::vector<ConsoleInputEvent> all;
  for (const auto& key : keys) all.insert(all.end(), key.begin(), key.end());
  return all;
}

struct TableCase {
  const char* what;
  std::vector<ConsoleInputEvent> events;
  // Item numbers from 1. The movement loop checks current, top and ending; the search loop checks
  // current and search.
  uint16_t current;
  uint16_t top;
  Text search;
  EndingCommand ending = EndingCommand::kQuit;  // the input ran out
};

// Every key of the list's key table, typed on a PC keyboard and read as the
// console's input records, with the effect the table gives it: movement on
// forty items (the window shows thirteen), the search on items that begin
// with the characters typed.
TEST_F(ConsoleViewTest, EveryKeyOfTheKeyTableFromTheConsolesRecords) {
  namespace v = vk;
  // End goes to item 40 with items 28 to 40 in view, since 40 - 13 + 1 = 28. Up from there gives
  // item 39 with the top still at 28.
  const auto end = Press(v::kEnd, 0, cs::kEnhancedKey);
  // A page is thirteen items: from item 1 to 14, with the top at 14 - 13 + 1 = 2. Two pages down
  // and one up come back to 14, this time as the top item, because the window scrolls up to it.
  const auto pgDn = Press(v::kNext, 0, cs::kEnhancedKey);
  const TableCase moves[] = {
      {"Up", Keys({end, Press(v::kUp, 0, cs::kEnhancedKey)}), 39, 28, ""},
      {"Up on the number pad", Keys({end, Press(v::kUp)}), 39, 28, ""},
      {"^E", Keys({end, CtrlPress('E')}), 39, 28, ""},
      {"^W", Keys({end, CtrlPress('W')}), 39, 28, ""},
      {"Left", Keys({end, Press(v::kLeft, 0, cs::kEnhancedKey)}), 39, 28, ""},
      {"^S", Keys({end, CtrlPress('S')}), 39, 28, ""},
      {"Down", Press(v::kDown, 0, cs::kEnhancedKey), 2, 1, ""},
      {"^X", CtrlPress('X'), 2, 1, ""},
      {"^Z", CtrlPress('Z'), 2, 1, ""},
      {"Right", Press(v::kRight, 0, cs::kEnhancedKey), 2, 1, ""},
      {"^D", CtrlPress('D'), 2, 1, ""},
      {"PgUp", Keys({pgDn, pgDn, Press(v::kPrior, 0, cs::kEnhancedKey)}), 14, 14, ""},
      {"^R", Keys({pgDn, pgDn, CtrlPress('R')}), 14, 14, ""},
      {"PgDn", pgDn, 14, 2, ""},
      {"PgDn on the number pad", Press(v::kNext), 14, 2, ""},
      {"Home", Keys({end, Press(v::kHome, 0, cs::kEnhancedKey)}), 1, 1, ""},
      {"^Q ^R", Keys({end, CtrlPress('Q'), CtrlPress('R')}), 1, 1, ""},
      {"^Q R", Keys({end, CtrlPress('Q'), Typed('R')}), 1, 1, ""},
      {"End", end, 40, 28, ""},
      {"^Q ^C: Ctrl-C as the second key keeps its meaning", Keys({CtrlPress('Q'), CtrlPress('C')}),
       40, 28, ""},
      {"^Q c", Keys({CtrlPress('Q'), Typed('c')}), 40, 28, ""},
      {"Enter", Keys({Press(v::kDown), Press(v::kReturn, u'\r')}), 2, 1, "",
       EndingCommand::kSelect},
      {"Enter on the number pad",
       Keys({Press(v::kDown), Press(v::kReturn, u'\r', cs::kEnhancedKey)}), 2, 1, "",
       EndingCommand::kSelect},
      {"Escape, and nothing read after it",
       Keys({Press(v::kDown), Press(v::kEscape, 27), Press(v::kDown)}), 2, 1, ""},
      {"Ctrl-C alone, and nothing read after it",
       Keys({Press(v::kDown), CtrlPress('C'), Press(v::kDown)}), 2, 1, ""},
  };
  for (const TableCase& c : moves) {
    // A run can leave records unread, such as the release of Enter or the Down after Escape. A
    // fresh State keeps them out of the next case.
    console_ = ConsoleDouble::State{};
    Create(40);
    Queue(c.events);
    Run();
    EXPECT_EQ(list_->CurrentItem(), c.current) << c.what;
    EXPECT_EQ(list_->TopItem(), c.top) << c.what;
    EXPECT_EQ(list_->PickListEnding(), c.ending) << c.what;
    ExpectAsBefore(c.what);
  }

  const std::vector<Text> items = {"C:\\ALPHA", "+PLUS",    "-MINUS",   " SPACE",
                                   "C:\\TOOLS", "D:\\DATA", "D:\\DOCS", "B:\\BETA"};
  // Item 6 is the first that begins with D, so the cases that clear the search expect current 6
  // with an empty search: clearing does not move the highlight. Typing on to D:\DO moves to item
  // 7.
  const auto d = Typed('D');
  const TableCase searches[] = {
      {"Space", Press(0x20, u' '), 4, 1, " "},
      {"+", Press(0xBB, u'+', cs::kShift), 2, 1, "+"},
      {"+ on the number pad", Press(0x6B, u'+'), 2, 1, "+"},
      {"-", Press(0xBD, u'-'), 3, 1, "-"},
      {"- on the number pad", Press(0x6D, u'-'), 3, 1, "-"},
      {"a printable character", Typed('d'), 6, 1, "D"},
      {"capitals, a colon and a backslash",
       Keys({Typed('D'), Typed(':'), Press(0xDC, u'\\'), Typed('D'), Typed('O')}), 7, 1, "D:\\DO"},
      {"Ctrl+PgUp clears the search", Keys({d, Press(v::kPrior, 0, cs::kLeftCtrl)}), 6, 1, ""},
      {"Ctrl+PgDn clears the search", Keys({d, Press(v::kNext, 0, cs::kRightCtrl)}), 6, 1, ""},
      {"F1 keeps the search", Keys({d, Press(v::kF1), Typed(':')}), 6, 1, "D:"},
      {"Del", Keys({d, Press(v::kDelete, 0, cs::kEnhancedKey)}), 6, 1, ""},
      {"Del on the number pad", Keys({d, Press(v::kDelete, u'.')}), 6, 1, ""},
      {"Ins", Keys({d, Press(v::kInsert, 0, cs::kEnhancedKey)}), 6, 1, ""},
      {"^J, Ctrl+Enter", Keys({d, Press(v::kReturn, u'\n', cs::kLeftCtrl)}), 6, 1, ""},
      {"F7", Keys({d, Press(v::kF7)}), 6, 1, ""},
      {"F8", Keys({d, Press(v::kF8)}), 6, 1, ""},
      {"^K ^B", Keys({d, CtrlPress('K'), CtrlPress('B')}), 6, 1, ""},
      {"^K ^K", Keys({d, CtrlPress('K'), CtrlPress('K')}), 6, 1, ""},
      {"^K ^H", Keys({d, CtrlPress('K'), CtrlPress('H')}), 6, 1, ""},
      {"^K b searches for the letter", Keys({CtrlPress('K'), Typed('b')}), 8, 1, "B"},
      {"another function key clears", Keys({d, Press(v::kF1 + 1)}), 6, 1, ""},
      {"Backspace clears", Keys({d, Press(v::kBack, 8)}), 6, 1, ""},
      {"Tab clears", Keys({d, Press(v::kTab, 9)}), 6, 1, ""},
      {"^A clears", Keys({d, CtrlPress('A')}), 6, 1, ""},
      {"Alt+letter clears", Keys({d, Press('X', u'x', cs::kLeftAlt)}), 6, 1, ""},
      {"Shift alone keeps the search",
       Keys({d, Press(v::kShift, 0, cs::kShift), Press(v::kLshift, 0, cs::kShift)}), 6, 1, "D"},
      {"Ctrl-Break keeps the search", Keys({d, Press(v::kCancel, 0, cs::kLeftCtrl)}), 6, 1, "D"},
  };
  for (const TableCase& c : searches) {
    console_ = ConsoleDouble::State{};
    // The count of 0 is replaced by the number of texts, eight.
    Create(0, items);
    Queue(c.events);
    Run();
    EXPECT_EQ(list_->CurrentItem(), c.current) << c.what;
    // The search is compared as the list holds it, in capitals: a typed d is expected back as D.
    EXPECT_EQ(list_->SearchText(), c.search) << c.what;
    ExpectAsBefore(c.what);
  }
}

TEST_F(ConsoleViewTest, TheListsOwnChangeOfItsBufferIsNoResize) {
  Create();
  console_.beforeRead = [&](const ConsoleInputEvent& e) {
    // Only the first record finds 80 columns and changes the window; the second leaves the size
    // alone, like a record that reports nothing new.
    if (e.kind == ConsoleInputEvent::Kind::kBufferSize && console_.columns == 80) {
      console_.columns = 40;
      console_.rows = 10;
    }
  };
  // A new window, then a buffer record that leaves the window as it is.
  Queue({KeyDown(vk::kDown), BufferSize(), BufferSize(), KeyDown(vk::kDown),
         KeyDown(vk::kReturn, u'\r')});
  list_->RunPickList();
  // The one counted change answers the new window. Its echo and the second queued record both find
  // the size the view already knows, so they are skipped and the next Down is still read, which
  // leads to item 3.
  EXPECT_EQ(console_.ownResizes, 1) << "the list's buffer followed its own change";
  EXPECT_EQ(console_.ownColumns, 40);
  EXPECT_EQ(list_->ChosenItem(), 3);
  EXPECT_EQ(Row(1)[39], u'\u2555');
  list_->ErasePickList();
  ExpectAsBefore("after a resize");
}

TEST_F(ConsoleViewTest, AWindowTooSmallShowsNothingUntilItIsLargeAgain) {
  for (const bool large : {true, false}) {
    SCOPED_TRACE(large ? "large again" : "Escape while small");
    console_ = ConsoleDouble::State{};
    Create(20);
    int resizes = 0;
    // Negative while the window is large enough; otherwise the number of WriteRow calls when it
    // became too small, which must not grow until it is large again.
    int drawnWhenSmall = -1;
    console_.beforeRead = [&](const ConsoleInputEvent& e) {
      if (e.kind != ConsoleInputEvent::Kind::kBufferSize) {
        // Covers a key read while the window is small, Escape in the second round: by then the
        // list has handled the resize and must have drawn nothing.
        if (drawnWhenSmall >= 0) {
          EXPECT_EQ(console_.drawnRows, drawnWhenSmall);
        }
        return;
      }
      if (++resizes == 1) {
        console_.columns = 19;  // a column too few
        console_.rows = 10;
        // Taken before the view has seen the resize, so anything drawn in answer to it would show
        // up in the later comparisons.
        drawnWhenSmall = console_.drawnRows;
      } else {
        // The echo of the view's own resize does not reach this hook, so the second call here is
        // the second queued record, the one that makes the window large again.
        EXPECT_EQ(console_.drawnRows, drawnWhenSmall) << "drawn on a window of 19 columns";
        drawnWhenSmall = -1;
        console_.columns = 80;
        console_.rows = 25;
      }
    };
    if (large) {
      Queue({KeyDown(vk::kDown), BufferSize(), BufferSize(), KeyDown(vk::kReturn, u'\r')});
    } else {
      Queue({KeyDown(vk::kDown), BufferSize(), KeyDown(vk::kEscape, 27)});
    }
    list_->RunPickList();
    EXPECT_EQ(list_->CurrentItem(), 2);
    if (large) {
      EXPECT_EQ(list_->PickListEnding(), EndingCommand::kSelect);
      // The blank buffer has to be drawn in full again at 80 columns, with the highlight still on
      // item 2, which Down had reached before the window shrank.
      EXPECT_EQ(console_.ownColumns, 80);
      EXPECT_EQ(Row(1)[0], u'\u2552');
      EXPECT_EQ(Row(1)[79], u'\u2555');
      EXPECT_EQ(Row(3).substr(1, 10), u" C:\\DIR002");
      EXPECT_EQ(console_.attributes[2][3], ConsoleAttributeOf(0x70));
    } else {
      EXPECT_EQ(list_->PickListEnding(), EndingCommand::kQuit);
      EXPECT_EQ(console_.ownColumns, 19);
      // The resize blanked the buffer, so all ten rows being blank means that nothing was drawn at
      // the small size, not even when Escape ended the list.
      for (int row = 1; row <= 10; ++row) EXPECT_EQ(Row(row), std::u16string(19, u' ')) << row;
    }
    list_->ErasePickList();
    ExpectAsBefore(large ? "large again" : "Escape while small");
  }
}

}  // namespace
}  // namespace zev::ui
