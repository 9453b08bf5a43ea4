// The pick list on a real terminal: zev-pick-demo runs in a tmux window of
// its own (a private server socket), keys are sent with send-keys and the
// screen is read with capture-pane, with -e for the colours. Every check
// polls the screen until the expected picture appears, so a loaded machine
// only makes the tests slower.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "tmux_screen_util.h"
#include "tmux_session_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

std::string ShellQuoted(const std::string& word) {
  std::string q = "'";
  for (char ch : word) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

fs::path DemoBinary() {
  if (const char* demo = std::getenv("ZEV_PICK_DEMO")) return demo;
  return fs::path(TestBuildDir()) / "tests" / "zev-pick-demo";
}

std::string Path(int item) {
  char text[32];  // room for any int, so the name is never cut short
  std::snprintf(text, sizeof text, "C:\\DIR%03d", item);
  return text;
}

struct Terminal {
  int columns = 80;
  int rows = 25;
  std::string term = "tmux-256color";
  std::string locale = "C.UTF-8";
  // Without the variables by which tmux makes itself known to programs: the
  // list then takes the terminal for a true console.
  bool hideTmux = false;
  int lines = 30;  // numbered lines printed before "ready"
};

class PickListTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed";
    }
    if (!fs::exists(DemoBinary())) GTEST_SKIP() << "no zev-pick-demo at " << DemoBinary();
  }

  void TearDown() override { Stop(); }

  // Ends the window and its server.
  void Stop() {
    if (started_) Tmux({"kill-server"});
    socket_.reset();
    started_ = false;
  }

  ZevResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_ ? socket_->Path() : "", "-f", "/dev/null"});
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    return RunProcess(args,
                      {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                       std::string("HOME=") + (home ? home : "/"), "TERM=xterm"},
                      fs::current_path());
  }

  // Starts the demo with `args` in a window of its own, after 30 numbered
  // lines and "ready". With `hold`, the demo waits for Go().
  void Start(const std::vector<std::string>& args, const Terminal& terminal = {},
             bool hold = false) {
    std::string command = ShellQuoted(DemoBinary().string());
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    std::string script = std::string(terminal.hideTmux ? "env -u TMUX -u TERM_PROGRAM " : "") +
                         "TERM=" + ShellQuoted(terminal.term) +
                         " LC_ALL=" + ShellQuoted(terminal.locale) + " " + command +
                         "; echo rc=$?; exec sleep 100000";
    // A server of its own for every window, so that runs side by side and
    // a server still shutting down never meet.
    static int counter = 0;
    socket_ = std::make_unique<TmuxSocket>();
    if (hold) script = socket_->Command() + " wait-for go; " + script;
    script = "seq 1 " + std::to_string(terminal.lines) + "; echo ready; " + script;
    const fs::path file = tree_.MakeFile("run-" + std::to_string(counter++) + ".sh", script);
    ZevResult r = Tmux({"new-session", "-d", "-x", std::to_string(terminal.columns), "-y",
                        std::to_string(terminal.rows), "-s", "t", "sh " + file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    started_ = true;
  }

  void Go() { Tmux({"wait-for", "-S", "go"}); }

  // The visible screen, or with `history` everything from the start of the
  // scrollback, with the colours.
  std::vector<Row> Capture(bool history = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-e", "-t", "t"};
    if (history) args.insert(args.end(), {"-S", "-", "-E", "-"});
    return ParseScreen(Tmux(args).out);
  }

  // Polls the screen until `ready` holds for it; false (and a failure that
  // shows the last screen) after a generous time.
  bool WaitFor(const std::function<bool(const std::vector<Row>&)>& ready, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Row> screen;
    while (std::chrono::steady_clock::now() < deadline) {
      screen = Capture();
      if (ready(screen)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ADD_FAILURE() << "timed out waiting for " << what << "; screen:\n" << Dump(screen);
    return false;
  }

  bool WaitForText(const std::string& text) {
    return WaitFor(
        [&](const std::vector<Row>& s) {
          for (size_t row = 1; row <= s.size(); ++row) {
            if (Text(s, row).find(text) != std::string::npos) return true;
          }
          return false;
        },
        "\"" + text + "\"");
  }

  // Waits until screen row `row` holds `path` (after the margin) in the
  // highlight's colours.
  bool WaitForHighlight(int row, const std::string& path) {
    return WaitFor(
        [&](const std::vector<Row>& s) {
          // The path's first character: a terminal that erases with the
          // background colour may leave the padding's foreground default.
          const Cell& cell = At(s, 3, row);
          return Text(s, row, 3, 2 + static_cast<int>(path.size())) == path && cell.fg == 0 &&
                 cell.bg == 7;
        },
        path + " highlighted on row " + std::to_string(row));
  }

  bool WaitForList() { return WaitForText(" Pick a directory "); }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Literal(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }

  // The screen with the scrollback, lines `columns` wide joined into one
  // text, so that a line the terminal wrapped reads whole.
  static std::string Joined(const std::vector<Row>& s, int columns) {
    std::string all;
    for (size_t row = 1; row <= s.size(); ++row) all += Text(s, row, 1, columns);
    return all;
  }

  // Like WaitForText, but on the scrollback too: a terminal of a few rows
  // scrolls what it waits for away.
  bool WaitForHistory(const std::string& text, int columns) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string all;
    while (std::chrono::steady_clock::now() < deadline) {
      all = Joined(Capture(true), columns);
      if (all.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ADD_FAILURE() << "timed out waiting for \"" << text << "\"; screen and scrollback:\n" << all;
    return false;
  }

  // Sends `bytes` as typed, byte by byte (send-keys -H), so that a key's
  // sequence reaches the program as a terminal would send it.
  void Raw(const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    for (unsigned char byte : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      args.push_back(hex);
    }
    Tmux(args);
  }

  // True when `s` shows exactly one frame, `width` x `height` from the top
  // left corner, with items from `top` in its rows and nothing outside it.
  static bool OneWholeFrame(const std::vector<Row>& s, int width, int height, int top,
                            std::string* why) {
    auto fail = [why](const std::string& text) {
      *why = text;
      return false;
    };
    if (Text(s, 1, 1, 1) != "╒" || Text(s, 1, width, width) != "╕") return fail("top corners");
    if (Text(s, height, 1, 1) != "╘" || Text(s, height, width, width) != "╛") {
      return fail("bottom corners");
    }
    for (int row = 2; row < height; ++row) {
      if (Text(s, row, 1, 1) != "│") return fail("left edge, row " + std::to_string(row));
      const std::string right = Text(s, row, width, width);
      if (right != "│" && right != "↑" && right != "↓" && right != "░" && right != "▓") {
        return fail("right edge, row " + std::to_string(row));
      }
      if (Text(s, row, 3, 11) != Path(top + row - 2))
        return fail("item, row " + std::to_string(row));
    }
    int corners = 0;
    for (size_t row = 1; row <= s.size(); ++row) {
      const std::string line =
          Text(s, static_cast<int>(row), 1, static_cast<int>(s[row - 1].size()));
      for (const char* corner : {"╒", "╕", "╘", "╛"}) {
        for (size_t at = line.find(corner); at != std::string::npos;
             at = line.find(corner, at + 1)) {
          ++corners;
        }
      }
      const int from = static_cast<int>(row) <= height ? width + 1 : 1;
      const std::string outside =
          Text(s, static_cast<int>(row), from, static_cast<int>(s[row - 1].size()));
      if (outside.find_first_not_of(' ') != std::string::npos) {
        return fail("something outside the frame, row " + std::to_string(row));
      }
    }
    if (corners != 4) return fail(std::to_string(corners) + " corners on the screen");
    return true;
  }

  // The row of the highlighted item (0 when none).
  static int HighlightedRow(const std::vector<Row>& s) {
    for (int row = 2; row <= static_cast<int>(s.size()); ++row) {
      if (At(s, 10, row).bg == 7 && At(s, 10, row).fg == 0) return row;
    }
    return 0;
  }

  FixtureTree tree_;
  std::unique_ptr<TmuxSocket> socket_;
  bool started_ = false;
};

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct LayoutCase {
  int items;
  int rows;  // visible rows R
  bool scrollBar;
};

TEST_F(PickListTmuxTest, LayoutShrinksToTheItemsWithFrameHeadersAndScrollBar) {
  const LayoutCase cases[] = {{2, 2, false},  {3, 3, true},   {4, 4, true},
                              {13, 13, true}, {14, 13, true}, {40, 13, true}};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items");
    Start({std::to_string(c.items)});
    ASSERT_TRUE(WaitForList());
    const auto s = Capture();
    const int bottom = c.rows + 2;
    EXPECT_EQ(Text(s, 1, 1, 1), "╒");
    EXPECT_EQ(Text(s, 1, 2, 19), " Pick a directory ");
    EXPECT_EQ(Text(s, 1, 20, 63), Repeated("═", 44));
    EXPECT_EQ(Text(s, 1, 64, 79), " ZEV V  1.12    ");
    EXPECT_EQ(Text(s, 1, 80, 80), "╕");
    EXPECT_EQ(Text(s, bottom, 1, 52), "╘" + Repeated("═", 51));
    EXPECT_EQ(Text(s, bottom, 53, 79), " (c) ZEV contributors      ");
    EXPECT_EQ(Text(s, bottom, 80, 80), "╛");
    EXPECT_EQ(Text(s, bottom + 1), std::string(80, ' ')) << "the window is " << c.rows << " rows";
    for (int row = 2; row < bottom; ++row) {
      EXPECT_EQ(Text(s, row, 1, 1), "│");
      EXPECT_EQ(Text(s, row, 2, 2 + 10), " " + Path(row - 1) + " ");
      std::string right = Text(s, row, 80, 80);
      if (!c.scrollBar) {
        EXPECT_EQ(right, "│") << "row " << row;
      } else if (row == 2) {
        EXPECT_EQ(right, "↑");
      } else if (row == bottom - 1) {
        EXPECT_EQ(right, "↓");
      } else {
        EXPECT_EQ(right, row == 3 ? "▓" : "░") << "row " << row;  // item 1: row 3
      }
    }
    Keys({"Escape"});
    ASSERT_TRUE(WaitForText("rc=16"));
    Stop();
  }
}

TEST_F(PickListTmuxTest, ColoursFollowThePairs) {
  Start({"4"});
  ASSERT_TRUE(WaitForList());
  const auto s = Capture();
  // Pair 20, the current item: black on light grey, from column 2 to 78.
  for (int column : {2, 3, 40, 78}) {
    EXPECT_EQ(At(s, column, 2).fg, 0) << column;
    EXPECT_EQ(At(s, column, 2).bg, 7) << column;
  }
  // Pair 0: bright white on blue (a bright colour with 256 colours), also
  // the blank column 79 of the current row.
  for (auto [column, row] : {std::pair{40, 3}, {79, 2}, {79, 5}}) {
    EXPECT_EQ(At(s, column, row).fg, 15) << column << "," << row;
    EXPECT_EQ(At(s, column, row).bg, 4) << column << "," << row;
  }
  EXPECT_EQ(At(s, 1, 3).fg, 15);  // pair 2, the frame
  EXPECT_EQ(At(s, 1, 3).bg, 4);
  EXPECT_EQ(At(s, 5, 1).fg, 11);  // pair 3, the headers: yellow on blue
  EXPECT_EQ(At(s, 5, 1).bg, 4);
  EXPECT_EQ(At(s, 80, 2).fg, 0);  // pair 14, the arrows: black on light grey
  EXPECT_EQ(At(s, 80, 2).bg, 7);
  EXPECT_EQ(At(s, 80, 3).fg, 15);  // pairs 12 and 13, track and slider
  EXPECT_EQ(At(s, 80, 4).bg, 4);
  EXPECT_FALSE(At(s, 40, 3).bold);
}

TEST_F(PickListTmuxTest, EightColourTerminalShowsBrightAsBold) {
  Terminal screen8;
  screen8.term = "screen";
  Start({"4"}, screen8);
  ASSERT_TRUE(WaitForList());
  const auto s = Capture();
  EXPECT_EQ(At(s, 40, 3).fg, 7);
  EXPECT_TRUE(At(s, 40, 3).bold);
  EXPECT_EQ(At(s, 40, 3).bg, 4);
  EXPECT_EQ(At(s, 5, 1).fg, 3);  // yellow: brown made bright
  EXPECT_TRUE(At(s, 5, 1).bold);
  EXPECT_EQ(At(s, 40, 2).fg, 0);
  EXPECT_FALSE(At(s, 40, 2).bold);
}

TEST_F(PickListTmuxTest, TerminalWithoutColoursTakesTheMonochromeAttributes) {
  Terminal mono;
  mono.term = "xterm-mono";
  Start({"4"}, mono);
  ASSERT_TRUE(WaitForList());
  const auto s = Capture();
  EXPECT_TRUE(At(s, 40, 2).reverse);  // 112
  EXPECT_FALSE(At(s, 40, 2).bold);
  EXPECT_TRUE(At(s, 40, 3).bold);  // 15
  EXPECT_FALSE(At(s, 40, 3).reverse);
  EXPECT_TRUE(At(s, 1, 1).bold);
  EXPECT_FALSE(At(s, 80, 2).bold);  // 7, the arrows
  EXPECT_FALSE(At(s, 80, 2).reverse);
  for (int column : {10, 40}) EXPECT_EQ(At(s, column, 3).fg, -1) << "no colour at all";
}

TEST_F(PickListTmuxTest, WithoutUtf8TheFrameUsesAsciiStandIns) {
  Terminal ascii;
  ascii.locale = "C";
  Start({"40"}, ascii);
  ASSERT_TRUE(WaitForText(" Pick a directory "));
  const auto s = Capture();
  EXPECT_EQ(Text(s, 1, 1, 2), "+ ");
  EXPECT_EQ(Text(s, 1, 20, 22), "===");
  EXPECT_EQ(Text(s, 1, 80, 80), "+");
  EXPECT_EQ(Text(s, 15, 1, 1), "+");
  EXPECT_EQ(Text(s, 15, 80, 80), "+");
  EXPECT_EQ(Text(s, 5, 1, 1), "|");
  EXPECT_EQ(Text(s, 2, 80, 80), "^");
  EXPECT_EQ(Text(s, 3, 80, 80), "#");
  EXPECT_EQ(Text(s, 4, 80, 80), ":");
  EXPECT_EQ(Text(s, 14, 80, 80), "v");
}

TEST_F(PickListTmuxTest, DownOnTheLastItemWrapsOnlyWhenAllItemsFit) {
  Start({"13"});
  ASSERT_TRUE(WaitForList());
  Keys({"End"});
  ASSERT_TRUE(WaitForHighlight(14, Path(13)));
  Keys({"Down"});
  ASSERT_TRUE(WaitForHighlight(2, Path(1)));
  Stop();

  Start({"14"});
  ASSERT_TRUE(WaitForList());
  Keys({"End"});
  ASSERT_TRUE(WaitForHighlight(14, Path(14)));
  // Down does nothing; Up then reaches item 13 (after a wrap it would stay on 1).
  Keys({"Down", "Up"});
  ASSERT_TRUE(WaitForHighlight(13, Path(13)));
  EXPECT_EQ(Text(Capture(), 2, 3, 11), Path(2));
}

TEST_F(PickListTmuxTest, PageUpFromItem20OnTheBottomRowGivesItem7OnTheTopRow) {
  Start({"40"});
  ASSERT_TRUE(WaitForList());
  std::vector<std::string> downs(19, "Down");
  Keys(downs);
  ASSERT_TRUE(WaitForHighlight(14, Path(20)));
  EXPECT_EQ(Text(Capture(), 2, 3, 11), Path(8));
  Keys({"PPage"});
  ASSERT_TRUE(WaitForHighlight(2, Path(7)));
  const auto s = Capture();
  EXPECT_EQ(Text(s, 14, 3, 11), Path(19));
  // Slider: row 3 + 6 * 10 div 39 = 4.
  EXPECT_EQ(Text(s, 4, 80, 80), "▓");
  EXPECT_EQ(Text(s, 3, 80, 80), "░");
}

TEST_F(PickListTmuxTest, RawModeDeliversControlKeysAndSequences) {
  Start({"40"});
  ASSERT_TRUE(WaitForList());
  Keys({"C-r", "C-d"});  // page up (nothing on item 1), next item
  ASSERT_TRUE(WaitForHighlight(3, Path(2)));
  Keys({"C-x", "C-e", "NPage"});  // next, previous, page down
  ASSERT_TRUE(WaitForHighlight(14, Path(15)));
  Keys({"C-w"});  // previous item
  ASSERT_TRUE(WaitForHighlight(13, Path(14)));
  Keys({"C-z"});  // next item
  ASSERT_TRUE(WaitForHighlight(14, Path(15)));
  Keys({"C-s"});  // previous item
  ASSERT_TRUE(WaitForHighlight(13, Path(14)));
  Keys({"C-q", "c"});  // ^Q C: last item
  ASSERT_TRUE(WaitForHighlight(14, Path(40)));
  Keys({"C-q", "C-r"});  // ^Q ^R: first item
  ASSERT_TRUE(WaitForHighlight(2, Path(1)));
  Keys({"C-x", "C-r"});   // next, then page up: item 1
  Keys({"C-e", "Down"});  // previous (wraps off: stays), next
  ASSERT_TRUE(WaitForHighlight(3, Path(2)));
}

TEST_F(PickListTmuxTest, TypeAheadSearchMovesClearsAndStopsAtFifteen) {
  Start({"40", "5=D:\\DATA", "9=X:\\XRAY", "30=C:\\ABCDEFGHIJKLMNOPQRST", "35=E:\\EXTRA"});
  ASSERT_TRUE(WaitForList());
  Literal("d");
  ASSERT_TRUE(WaitForHighlight(6, "D:\\DATA"));
  // D X matches nothing, so the search text is empty again; the next X
  // starts a new search.
  Literal("x");
  Literal("x");
  ASSERT_TRUE(WaitForHighlight(10, "X:\\XRAY"));
  Keys({"Home"});
  ASSERT_TRUE(WaitForHighlight(2, Path(1)));
  Literal("C:\\ABCDEFGHIJKL");  // 15 characters: item 30, shown on the bottom row
  ASSERT_TRUE(WaitForHighlight(14, "C:\\ABCDEFGHIJKLMNOPQRST"));
  // The 16th clears the search instead of extending it, so E starts anew.
  Literal("M");
  Literal("E");
  ASSERT_TRUE(WaitForHighlight(14, "E:\\EXTRA"));
}

TEST_F(PickListTmuxTest, CtrlPageUpClearsTheSearchAndUnknownSequencesDoNotQuit) {
  Start({"40", "5=D:\\DATA", "9=X:\\XRAY"});
  ASSERT_TRUE(WaitForList());
  Literal("d");
  ASSERT_TRUE(WaitForHighlight(6, "D:\\DATA"));
  Keys({"C-PPage"});
  Literal("x");  // X alone: the search text was cleared
  ASSERT_TRUE(WaitForHighlight(10, "X:\\XRAY"));
  // Alt+A arrives as Escape and A: a sequence, not the Escape key.
  Keys({"M-a", "Down"});
  ASSERT_TRUE(WaitForHighlight(11, Path(10)));
  Keys({"Escape"});
  ASSERT_TRUE(WaitForText("rc=16"));
}

TEST_F(PickListTmuxTest, EnterChoosesTheCurrentItem) {
  Start({"40"});
  ASSERT_TRUE(WaitForList());
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(WaitForText("rc=0"));
  const auto s = Capture();
  bool chosen = false;
  for (size_t row = 1; row <= s.size(); ++row)
    chosen |= Text(s, row, 1, 19) == "Chosen 3: " + Path(3);
  EXPECT_TRUE(chosen) << Dump(s);
}

TEST_F(PickListTmuxTest, AfterTheListTheTerminalShowsWhatItShowedBefore) {
  for (const char* key : {"Escape", "Enter"}) {
    SCOPED_TRACE(key);
    Start({"40"}, Terminal{}, true);
    ASSERT_TRUE(WaitForText("ready"));
    const auto before = Capture(true);
    Go();
    ASSERT_TRUE(WaitForList());
    Keys({"PPage", "NPage", "Down"});
    ASSERT_TRUE(WaitForHighlight(14, Path(15)));
    Keys({key});
    const std::string rc = std::string(key) == "Enter" ? "rc=0" : "rc=16";
    ASSERT_TRUE(WaitForText(rc));
    const auto after = Capture(true);
    // Everything the terminal held (scrollback and screen, with colours) is
    // there as it was, and the output goes on right after it.
    size_t used = before.size();
    while (used > 0 && Text(before, used).find_first_not_of(' ') == std::string::npos) --used;
    ASSERT_GE(after.size(), used + 3);
    for (size_t row = 1; row <= used; ++row) {
      EXPECT_EQ(Text(after, row), Text(before, row)) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(At(after, column, row).bg, At(before, column, row).bg);
      }
    }
    EXPECT_EQ(Text(before, used, 1, 5), "ready");
    if (std::string(key) == "Enter") {
      EXPECT_EQ(Text(after, used + 1, 1, 19), "Chosen 15: " + Path(15).substr(0, 8));
    } else {
      EXPECT_EQ(Text(after, used + 1), std::string(80, ' '));
      EXPECT_EQ(Text(after, used + 2, 1, 18), "No choice was made");
      EXPECT_EQ(Text(after, used + 3, 1, 12), "exit code 16");
    }
    Stop();
  }
}

// The rows of `screen` that hold something, up to the last of them.
size_t UsedRows(const std::vector<Row>& screen) {
  size_t used = screen.size();
  while (used > 0 && Text(screen, used).find_first_not_of(' ') == std::string::npos) --used;
  return used;
}

// Terminals whose description names no alternate screen (the Linux console's,
// the VT100's) under tmux, which has one: the list takes it all the same, so
// the screen looks as before when the list ends, and the output goes on right
// after what was there.
TEST_F(PickListTmuxTest, OnLinuxAndVt100TermsUnderTmuxTheScreenIsLeftAsItWas) {
  for (const char* term : {"linux", "vt100"}) {
    SCOPED_TRACE(term);
    Terminal t;
    t.term = term;
    Start({"40"}, t, true);
    ASSERT_TRUE(WaitForText("ready"));
    const auto before = Capture(true);
    const std::string cursor =
        Tmux({"display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y}"}).out;
    Go();
    ASSERT_TRUE(WaitForList());
    Keys({"Down", "Down"});
    Keys({"Escape"});
    ASSERT_TRUE(WaitForText("rc=16"));
    const auto after = Capture(true);
    const size_t used = UsedRows(before);
    ASSERT_EQ(Text(before, used, 1, 5), "ready");
    ASSERT_GE(after.size(), used + 3);
    for (size_t row = 1; row <= used; ++row) {
      EXPECT_EQ(Text(after, row), Text(before, row)) << "row " << row;
    }
    EXPECT_EQ(Text(after, used + 1), std::string(80, ' '));
    EXPECT_EQ(Text(after, used + 2, 1, 18), "No choice was made");
    EXPECT_EQ(Text(after, used + 3, 1, 12), "exit code 16");
    EXPECT_EQ(cursor, "0,24\n") << "the list began on the last row";
    Stop();
  }
}

// Where no alternate screen is known (a true console: here tmux with the
// variables that announce it removed), the list draws over the screen
// without clearing it, erases every row it drew and puts the cursor back:
// the rows it did not cover are as they were.
TEST_F(PickListTmuxTest, OnATrueConsoleTheListErasesItsRowsAndPutsTheCursorBack) {
  // With 30 lines the list begins on the last row under a full screen; with
  // 5 the cursor stands in the middle of the frame's rows.
  for (int lines : {30, 5}) {
    for (const char* term : {"linux", "vt100"}) {
      SCOPED_TRACE(testing::Message() << term << ", " << lines << " lines");
      Terminal t;
      t.term = term;
      t.hideTmux = true;
      t.lines = lines;
      Start({"40"}, t, true);
      ASSERT_TRUE(WaitForText("ready"));
      const auto before = Capture(true);
      Go();
      ASSERT_TRUE(WaitForList());
      // While it is shown, the rows below the frame keep what they held.
      const auto during = Capture();
      const std::vector<Row> screenBefore(before.end() - 25, before.end());
      for (int row = 16; row <= 25; ++row) {
        EXPECT_EQ(Text(during, row), Text(screenBefore, row)) << "row " << row << " under the list";
      }
      Keys({"Escape"});
      ASSERT_TRUE(WaitForText("rc=16"));
      const auto after = Capture(true);
      // The screen as it was when the list began: its first 15 rows (the
      // frame's) are blank now, every other line is as it was, and the
      // output goes on from where the cursor stood.
      const size_t first = before.size() - 25;  // lines scrolled off before the list
      const size_t used = UsedRows(before);
      for (size_t row = 1; row <= used; ++row) {
        const bool drawn = row > first && row <= first + 15;
        EXPECT_EQ(Text(after, row), drawn ? std::string(80, ' ') : Text(before, row))
            << "row " << row;
      }
      ASSERT_GE(after.size(), used + 3);
      EXPECT_EQ(Text(after, used + 1), std::string(80, ' '));
      EXPECT_EQ(Text(after, used + 2, 1, 18), "No choice was made") << Dump(after);
      EXPECT_EQ(Text(after, used + 3, 1, 12), "exit code 16");
      Stop();
    }
  }
}

TEST_F(PickListTmuxTest, EmptyListRingsTheBellAndEndsWithoutAChoice) {
  for (const char* items : {"0", "3"}) {
    SCOPED_TRACE(testing::Message() << items << " items");
    Start({items});
    if (std::string(items) == "3") {
      ASSERT_TRUE(WaitForList());
      Keys({"Escape"});
    }
    ASSERT_TRUE(WaitForText("rc=16"));
    EXPECT_TRUE(WaitForText("No choice was made"));
    const std::string bell = Tmux({"display-message", "-p", "-t", "t", "#{window_bell_flag}"}).out;
    EXPECT_EQ(bell, std::string(items) == "0" ? "1\n" : "0\n");
    Stop();
  }
}

TEST_F(PickListTmuxTest, TerminalBelow20By3OrUndrivableFailsWith8100AndSaysWhy) {
  struct Case {
    int columns;
    int rows;
    const char* term;
    const char* hint;
  } cases[] = {
      {19, 25, "tmux-256color",
       "The terminal has 19 columns and 25 rows; the pick list needs at least 20 and 3"},
      {40, 2, "tmux-256color",
       "The terminal has 40 columns and 2 rows; the pick list needs at least 20 and 3"},
      {80, 25, "dumb", "TERM=dumb: this terminal cannot show the pick list"},
      {80, 25, "no-such-terminal",
       "TERM=no-such-terminal: no description of this terminal type is installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " " << c.term);
    Terminal t;
    t.columns = c.columns;
    t.rows = c.rows;
    t.term = c.term;
    Start({"3"}, t);
    ASSERT_TRUE(WaitForHistory("rc=16", c.columns));
    // A narrow terminal wraps the lines: they are read joined.
    const std::string all = Joined(Capture(true), c.columns);
    EXPECT_NE(all.find(c.hint), std::string::npos) << all;
    EXPECT_NE(all.find("Failed to init picklist, status 8100"), std::string::npos) << all;
    EXPECT_EQ(all.find("Pick a directory"), std::string::npos) << "the list never showed";
    Stop();
  }
}

TEST_F(PickListTmuxTest, NamesAreShownSafelyAndKeepTheirEndInTheRow) {
  const std::string longPath = "C:\\" + std::string(87, 'L');
  // Item 2: an escape, a C1 control (as UTF-8, U+009B), a lone 0xFF and a
  // valid accented letter.
  Start({"3", "1=" + longPath, "2#433A5C1B5B33316DC29BFF41C3A9"});
  ASSERT_TRUE(WaitForList());
  const auto s = Capture();
  // Wider than the row: the drive, an ellipsis and the end.
  EXPECT_EQ(Text(s, 2, 2, 79), " C:\\…" + longPath.substr(longPath.size() - 72) + " ");
  EXPECT_EQ(Text(s, 2, 80, 80), "↑");
  EXPECT_EQ(Text(s, 3, 2, 15), " C:\\?[31m??Aé ");
  EXPECT_EQ(At(s, 13, 3).fg, 15) << "no colour change reached the terminal";
  EXPECT_EQ(Text(s, 3, 80, 80), "▓");
  Keys({"Enter"});
  ASSERT_TRUE(WaitForText("rc=0"));
  EXPECT_TRUE(WaitForText("Chosen 1: " + longPath.substr(0, 60)));
}

// Wide characters take the columns the C library gives them, as the terminal
// draws them: a row of emoji keeps the frame's right edge where it belongs,
// and the text around them is whole.
TEST_F(PickListTmuxTest, ARowWithEmojiKeepsTheFramesRightEdge) {
  // A rocket, a check mark, a watch and a flying saucer: two columns each.
  const std::string emoji = "\xF0\x9F\x9A\x80\xE2\x9C\x85\xE2\x8C\x9A\xF0\x9F\x9B\xB8";
  Start({"3", "2=C:\\" + emoji + " launch"});
  ASSERT_TRUE(WaitForList());
  const auto s = Capture();
  EXPECT_EQ(Text(s, 3, 1, 1), "│");
  EXPECT_EQ(Text(s, 3, 2, 21), " C:\\" + emoji + " launch ") << Dump(s);
  EXPECT_EQ(Text(s, 3, 22, 79), std::string(58, ' ')) << Dump(s);
  for (int row = 2; row <= 4; ++row) {
    const std::string right = Text(s, row, 80, 80);
    EXPECT_TRUE(right == "↑" || right == "▓" || right == "↓") << "row " << row << "\n" << Dump(s);
    EXPECT_EQ(Text(s, row, 81, 90).find_first_not_of(' '), std::string::npos) << row;
  }
}

// The sequences terminals send for the keys of the list, each sent as raw
// bytes whatever TERM names: xterm's normal and application forms, VT220,
// rxvt, the Linux console, screen and tmux.
const char* const kHomeSequences[] = {"\x1b[1~", "\x1b[7~", "\x1b[H", "\x1bOH"};
const char* const kEndSequences[] = {"\x1b[4~", "\x1b[8~", "\x1b[F", "\x1bOF"};
const char* const kF1Sequences[] = {"\x1bOP", "\x1b[11~", "\x1b[[A"};

TEST_F(PickListTmuxTest, KeysAreDecodedByTheirUsualSequencesWhateverTermSays) {
  for (const char* term : {"xterm-256color", "screen", "tmux-256color", "linux"}) {
    SCOPED_TRACE(term);
    Terminal t;
    t.term = term;
    Start({"40", "5=D:\\DATA", "9=X:\\XRAY", "12=A:\\AAA"}, t);
    ASSERT_TRUE(WaitForList());
    for (const char* end : kEndSequences) {
      for (const char* home : kHomeSequences) {
        SCOPED_TRACE(testing::Message() << "End " << end + 1 << ", Home " << home + 1);
        Raw(end);
        ASSERT_TRUE(WaitForHighlight(14, Path(40)));
        Raw(home);
        ASSERT_TRUE(WaitForHighlight(2, Path(1)));
      }
    }
    Raw("\x1b[6~");  // PgDn
    ASSERT_TRUE(WaitForHighlight(14, Path(14)));
    Raw("\x1b[5~");  // PgUp
    ASSERT_TRUE(WaitForHighlight(2, Path(1)));
    // Insert and Delete are typed characters that clear the search: X after
    // them starts a search of its own (after D alone it would find nothing).
    for (const char* clearing : {"\x1b[2~", "\x1b[3~"}) {
      SCOPED_TRACE(clearing + 1);
      Raw("\x1b[1~");
      Literal("d");
      ASSERT_TRUE(WaitForHighlight(6, "D:\\DATA"));
      Raw(clearing);
      Literal("x");
      ASSERT_TRUE(WaitForHighlight(10, "X:\\XRAY"));
    }
    // F1 does nothing and keeps the search: D, F1, A searches "DA" and stays
    // on D:\DATA (a cleared search would jump to A:\AAA), so Down reaches 6.
    for (const char* f1 : kF1Sequences) {
      SCOPED_TRACE(testing::Message() << "F1 " << f1 + 1);
      Raw("\x1b[1~");
      Literal("d");
      ASSERT_TRUE(WaitForHighlight(6, "D:\\DATA"));
      Raw(f1);
      Literal("a");
      Raw("\x1b[B");
      ASSERT_TRUE(WaitForHighlight(7, Path(6)));
    }
    Stop();
  }
}

TEST_F(PickListTmuxTest, CtrlCEndsWithoutAChoiceButAfterCtrlQKeepsItsMeaning) {
  Start({"40"});
  ASSERT_TRUE(WaitForList());
  Keys({"C-q", "C-c"});  // ^Q ^C: the last item
  ASSERT_TRUE(WaitForHighlight(14, Path(40)));
  Keys({"C-k", "C-c", "Up"});  // ^K ^C: no command
  ASSERT_TRUE(WaitForHighlight(13, Path(39)));
  Keys({"C-c"});
  ASSERT_TRUE(WaitForText("rc=16"));
  EXPECT_TRUE(WaitForText("No choice was made"));
  EXPECT_TRUE(WaitForText("exit code 16"));
}

TEST_F(PickListTmuxTest, SmallTerminalsShowTheFittedListAndItsItemsEnds) {
  // Item 3 is wider than any row: its last name stays in view.
  const std::string deep = "C:\\quasar 2015\\" + std::string(70, 'x') + "\\Caf\xc3\xa9 Notes 2";
  struct Case {
    int columns;
    int rows;
    int width;   // of the frame
    int height;  // of the frame
  } cases[] = {{70, 24, 70, 15}, {100, 12, 80, 12}, {20, 3, 20, 3}, {36, 8, 36, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    Terminal t;
    t.columns = c.columns;
    t.rows = c.rows;
    Start({"40", "3=" + deep}, t);
    ASSERT_TRUE(WaitForText(" Pick a directory "));
    const auto s = Capture();
    EXPECT_EQ(Text(s, 1, 2, 19), " Pick a directory ");
    EXPECT_EQ(Text(s, 1, c.width, c.width), "╕");
    EXPECT_EQ(Text(s, c.height, 1, 1), "╘");
    EXPECT_EQ(Text(s, c.height, c.width, c.width), "╛");
    EXPECT_EQ(Text(s, c.height + 1, 1, c.columns).find_first_not_of(' '), std::string::npos);
    if (c.height >= 5) {
      // Item 3's row: the drive, an ellipsis, the end of the path, then the
      // blank column before the edge.
      const std::string end = "\\Caf\xc3\xa9 Notes 2 ";
      const std::string row = Text(s, 4, 2, c.width - 1);
      const std::string start = " C:\\\xe2\x80\xa6";
      ASSERT_GT(row.size(), start.size() + end.size());
      EXPECT_EQ(row.substr(0, start.size()), start);
      EXPECT_EQ(row.substr(row.size() - end.size()), end) << row;
      // Everything between is the path's end.
      const std::string middle = row.substr(start.size(), row.size() - start.size() - end.size());
      EXPECT_EQ(deep.substr(deep.size() - middle.size() - end.size() + 1),
                middle + end.substr(0, end.size() - 1))
          << row;
    }
    Keys({"Down", "Enter"});
    ASSERT_TRUE(WaitForHistory("rc=0", c.columns));
    EXPECT_NE(Joined(Capture(true), c.columns).find("Chosen 2: " + Path(2)), std::string::npos);
    Stop();
  }
}

TEST_F(PickListTmuxTest, ResizeRedrawsOneWholeFrameKeepingTheHighlightedItem) {
  Terminal large;
  large.columns = 100;
  large.rows = 30;
  Start({"40"}, large);
  ASSERT_TRUE(WaitForList());
  Keys({"End", "Up", "Up"});  // item 38 on row 12 of 13, top 28
  ASSERT_TRUE(WaitForHighlight(12, Path(38)));
  struct Case {
    int columns;
    int rows;
    int width;
    int height;
    int top;
  } cases[] = {
      {72, 24, 72, 15, 28}, {120, 40, 80, 15, 28}, {72, 8, 72, 8, 33}, {100, 30, 80, 15, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to " << c.columns << "x" << c.rows);
    Tmux({"resize-window", "-t", "t", "-x", std::to_string(c.columns), "-y",
          std::to_string(c.rows)});
    std::string why;
    const bool whole = WaitFor(
        [&](const std::vector<Row>& s) {
          return static_cast<int>(s.size()) == c.rows &&
                 OneWholeFrame(s, c.width, c.height, c.top, &why) &&
                 HighlightedRow(s) == 38 - c.top + 2;
        },
        "one whole frame");
    EXPECT_TRUE(whole) << why;
  }
  // Too small, then large again: the list comes back, keys acted meanwhile.
  Tmux({"resize-window", "-t", "t", "-x", "19", "-y", "10"});
  ASSERT_TRUE(WaitFor(
      [](const std::vector<Row>& s) {
        for (size_t row = 1; row <= s.size(); ++row) {
          if (Text(s, static_cast<int>(row), 1, 19).find_first_not_of(' ') != std::string::npos) {
            return false;
          }
        }
        return s.size() == 10;
      },
      "an empty screen"));
  Keys({"Home"});
  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(WaitForHighlight(2, Path(1)));
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitForText("rc=0"));
  EXPECT_TRUE(WaitForText("Chosen 2: " + Path(2)));
}

TEST(PickListNoTerminalTest, WithoutAControllingTerminalCreationFailsWith8100) {
  if (!fs::exists(DemoBinary())) GTEST_SKIP() << "no zev-pick-demo at " << DemoBinary();
  if (std::system("command -v setsid >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setsid";
  const char* path = std::getenv("PATH");
  ZevResult r = RunProcess({"setsid", "-w", DemoBinary().string(), "3"},
                           {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "TERM=xterm"},
                           fs::current_path());
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, "\nFailed to init picklist, status 8100\nexit code 16\n");
  EXPECT_EQ(r.err, "No terminal (/dev/tty) to show the pick list on\n");
}

}  // namespace
}  // namespace zev::e2e
