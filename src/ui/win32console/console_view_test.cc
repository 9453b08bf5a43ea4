// The console view through a double of the Win32 console: the keys of the
// list's key table as a PC keyboard gives them in input records, Ctrl-C,
// Ctrl-Break, resizes, the 16 colours, and the earlier screen buffer, input
// mode and break handling back on every way out of the list.
#include "ui/win32console/console_view.h"

#include <gtest/gtest.h>

#include <deque>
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
  struct State {
    bool attached = true;
    bool refuseOwnBuffer = false;
    bool refuseInputMode = false;
    int columns = 80;
    int rows = 25;
    bool ownActive = false;
    int ownCreated = 0;
    int ownColumns = 0;
    int ownRows = 0;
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
  };

  explicit ConsoleDouble(State* state) : s_(*state) {}

  bool Attached(std::string* why) override {
    if (!s_.attached) *why = "Standard input is not a console";
    return s_.attached;
  }
  bool WindowSize(int* columns, int* rows) override {
    *columns = s_.columns;
    *rows = s_.rows;
    return true;
  }
  bool ActivateOwnBuffer() override {
    if (s_.refuseOwnBuffer || s_.ownActive) return false;
    s_.ownActive = true;
    ++s_.ownCreated;
    ResizeOwnBuffer(s_.columns, s_.rows);
    return true;
  }
  void ActivateEarlierBuffer() override { s_.ownActive = false; }
  void ResizeOwnBuffer(int columns, int rows) override {
    s_.ownColumns = columns;
    s_.ownRows = rows;
    s_.text.assign(static_cast<size_t>(rows), std::u16string(static_cast<size_t>(columns), u' '));
    s_.attributes.assign(static_cast<size_t>(rows),
                         std::vector<uint16_t>(static_cast<size_t>(columns), 0x07));
  }
  bool InputMode(uint32_t* mode) override {
    *mode = s_.inputMode;
    return true;
  }
  bool SetInputMode(uint32_t mode) override {
    if (s_.refuseInputMode) return false;
    s_.inputMode = mode;
    return true;
  }
  void IgnoreBreak(bool on) override { s_.ignoringBreak = on; }
  void WriteRow(int column, int row, const std::u16string& text,
                const std::vector<uint16_t>& attributes) override {
    ASSERT_TRUE(s_.ownActive) << "drawn with the earlier buffer active";
    ASSERT_GE(row, 0);
    ASSERT_LT(row, s_.ownRows);
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < s_.ownColumns; ++i) {
      s_.text[row][column + i] = text[i];
    }
    for (size_t i = 0; i < attributes.size() && column + static_cast<int>(i) < s_.ownColumns; ++i) {
      s_.attributes[row][column + i] = attributes[i];
    }
  }
  bool ReadInput(ConsoleInputEvent* event) override {
    if (s_.input.empty()) return false;
    *event = s_.input.front();
    s_.input.pop_front();
    if (s_.beforeRead) s_.beforeRead(*event);
    return true;
  }
  void Beep() override { ++s_.beeps; }

 private:
  State& s_;
};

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

ConsoleInputEvent KeyUp(uint16_t virtualKey, char16_t unit = 0, uint32_t state = 0) {
  ConsoleInputEvent e = KeyDown(virtualKey, unit, state);
  e.keyDown = false;
  return e;
}

ConsoleInputEvent BufferSize() {
  ConsoleInputEvent e;
  e.kind = ConsoleInputEvent::Kind::kBufferSize;
  return e;
}

Key Named(KeyName n) { return Key::Named(n); }
Key Char(uint8_t c) { return Key::Char(c); }

std::vector<Key> Decoded(const std::vector<ConsoleInputEvent>& events) {
  ConsoleKeyDecoder decoder;
  std::deque<Key> keys;
  for (const ConsoleInputEvent& e : events) decoder.Decode(e, &keys);
  return {keys.begin(), keys.end()};
}

TEST(ConsoleKeyDecoderTest, TheKeysOfTheKeyTableByVirtualKeyAndControlState) {
  struct Case {
    const char* what;
    std::vector<ConsoleInputEvent> events;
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

TEST(ConsoleAttributeTest, PcAttributesAreTheConsolesSixteenColours) {
  namespace ca = console_attribute;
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
    EXPECT_EQ(ConsoleAttributeOf(c.pc), c.console) << std::hex << int{c.pc};
  }
}

// The list of CD on a console double.
class ConsoleViewTest : public ::testing::Test {
 protected:
  void Create(uint16_t items = 5) {
    auto api = std::make_unique<ConsoleDouble>(&console_);
    view_ = NewConsolePickListView(std::move(api), textConsole_);
    list_ = std::make_unique<PickList>();
    auto operation = [this](uint16_t item, ItemPurpose, ItemKind*) {
      if (throwAfter_ >= 0 && calls_++ >= throwAfter_) throw std::runtime_error("stop");
      return GeneratedPath(item);
    };
    ASSERT_TRUE(list_->CreatePickList(*view_, PickListWindow{2, 2, 79, 14}, StartUpColours(), true,
                                      77, items, operation, CaseMapTable::BuiltIn()));
    list_->EnableSearch();
    list_->SetItemMargins(1, 0);
    list_->AddScrollBar(kFrameRightEdge, 1, items);
  }
  void Queue(const std::vector<ConsoleInputEvent>& events) {
    for (const ConsoleInputEvent& e : events) console_.input.push_back(e);
  }
  // The list's run as CD does it: run, then erase.
  void Run() {
    list_->RunPickList();
    list_->ErasePickList();
  }
  void ExpectAsBefore(const char* what) {
    EXPECT_FALSE(console_.ownActive) << what << ": the list's buffer is still active";
    EXPECT_EQ(console_.inputMode, earlierMode_) << what << ": the input mode is not put back";
    EXPECT_FALSE(console_.ignoringBreak) << what << ": Ctrl-Break is still taken";
  }
  std::u16string Row(int row) const { return console_.text.at(static_cast<size_t>(row - 1)); }

  ConsoleDouble::State console_;
  const uint32_t earlierMode_ = console_.inputMode;
  platform::MemoryHost host_;
  platform::Console textConsole_{host_};
  std::unique_ptr<PickListView> view_;
  std::unique_ptr<PickList> list_;
  int throwAfter_ = -1;
  int calls_ = 0;
};

TEST_F(ConsoleViewTest, DownAndEnterPickTheSecondItemOnABufferOfTheListsOwn) {
  Create();
  bool checked = false;
  console_.beforeRead = [&](const ConsoleInputEvent&) {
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
  Queue({KeyDown(vk::kDown, 0, cs::kEnhancedKey), KeyUp(vk::kDown), KeyDown(vk::kReturn, u'\r')});
  list_->RunPickList();
  EXPECT_TRUE(checked);
  EXPECT_EQ(list_->PickListEnding(), EndingCommand::kSelect);
  EXPECT_EQ(list_->ChosenItem(), 2);
  // The frame in Unicode, shrunk to its five items; the highlighted item
  // in black on grey, the others in bright white on blue.
  EXPECT_EQ(Row(1).substr(0, 3), u"\u2552\u2550\u2550");
  EXPECT_EQ(Row(1)[79], u'\u2555');
  EXPECT_EQ(Row(2).substr(0, 12), u"\u2502 C:\\DIR001 ");
  EXPECT_EQ(Row(3).substr(1, 10), u" C:\\DIR002");
  EXPECT_EQ(Row(7)[0], u'\u2558');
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
  for (const Case& c : cases) {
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
  EXPECT_TRUE(console_.ownActive);
  list_.reset();  // the list erases itself as the error passes
  ExpectAsBefore("an error");
  view_.reset();
  ExpectAsBefore("the view's end");
}

TEST_F(ConsoleViewTest, TheViewPutsTheScreenBackWhenItEndsWithoutRestore) {
  view_ = NewConsolePickListView(std::make_unique<ConsoleDouble>(&console_), textConsole_);
  ASSERT_TRUE(view_->Show());
  EXPECT_TRUE(console_.ownActive);
  EXPECT_TRUE(console_.ignoringBreak);
  view_.reset();
  ExpectAsBefore("the view's end");
}

TEST_F(ConsoleViewTest, AResizeLaysTheListOutAgainOnTheNewSize) {
  Create();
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
  EXPECT_EQ(list_->ChosenItem(), 2);
  list_->ErasePickList();
  ExpectAsBefore("after a resize");
}

TEST_F(ConsoleViewTest, ShowThatFailsLeavesTheConsoleAsItWas) {
  console_.refuseOwnBuffer = true;
  Create();
  list_->ShowPickList();
  ExpectAsBefore("no buffer");
  EXPECT_EQ(console_.ownCreated, 0);

  console_ = ConsoleDouble::State{};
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
  EXPECT_FALSE(view_->ScreenSize(&columns, &rows));
  EXPECT_EQ(view_->NoScreenReason(), "Standard input is not a console");
}

TEST_F(ConsoleViewTest, TheToneIsTheConsolesBeep) {
  Create(0);
  Queue({KeyDown(vk::kEscape, 27)});
  Run();
  EXPECT_EQ(console_.beeps, 1);  // the empty list's tone
}

}  // namespace
}  // namespace zev::ui
