// The terminal view goes by the run's host for the terminal type, not by the
// process's own environment.
#include "ui/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/console.h"
#include "platform/memory/memory_host.h"

namespace zev::ui {
namespace {

TEST(TerminalViewTest, TerminalTypeIsTheHostsTerm) {
  // Telling the two apart needs a terminal the view could drive.
  std::FILE* tty = std::fopen("/dev/tty", "r");
  if (tty == nullptr) GTEST_SKIP() << "no controlling terminal";
  std::fclose(tty);
  // The process names a terminal that curses can drive; the host decides.
  const char* was = std::getenv("TERM");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("TERM", "xterm", 1);
  struct Case {
    std::vector<Text> environment;
    bool hasScreen;
  } cases[] = {
      {{"TERM=xterm"}, true},
      {{}, false},
      {{"TERM="}, false},
      {{"TERM=dumb"}, false},
      {{"TERM=no-such-terminal"}, false},
      {{"XTERM=xterm", "TERMINAL=xterm"}, false},
  };
  for (const Case& c : cases) {
    platform::MemoryHost host;
    host.SetEnvironment(c.environment);
    platform::Console console(host);
    std::unique_ptr<PickListView> view = NewTerminalPickListView(host, console);
    int columns = 0;
    int rows = 0;
    EXPECT_EQ(view->ScreenSize(&columns, &rows), c.hasScreen)
        << (c.environment.empty() ? "no TERM" : c.environment[0]);
  }
  if (saved) {
    setenv("TERM", saved->c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// The alternate screen is the terminal description's when it names one,
// assumed where a multiplexer or emulator known to have one announces itself,
// and otherwise the list erases what it drew.
TEST(TerminalViewTest, TheScreenIsKeptByTheAlternateScreenWhereTheTerminalHasOne) {
  using enum ScreenKeeping;
  const struct {
    bool named;
    std::vector<Text> environment;
    ScreenKeeping keeping;
  } cases[] = {
      {true, {}, kNamedAlternateScreen},
      {true, {"TMUX=/tmp/tmux-0/default,1,0"}, kNamedAlternateScreen},
      {false, {"TERM=linux", "TMUX=/tmp/tmux-0/default,1,0"}, kAssumedAlternateScreen},
      {false, {"STY=1234.pts-0.host"}, kAssumedAlternateScreen},
      {false, {"TERM_PROGRAM=iTerm.app"}, kAssumedAlternateScreen},
      {false, {"VTE_VERSION=7006"}, kAssumedAlternateScreen},
      {false, {"XTERM_VERSION=XTerm(379)"}, kAssumedAlternateScreen},
      {false, {"KONSOLE_VERSION=230800"}, kAssumedAlternateScreen},
      {false, {"WT_SESSION=abc"}, kAssumedAlternateScreen},
      {false, {}, kEraseDrawnRows},
      {false, {"TERM=linux", "HOME=/root"}, kEraseDrawnRows},
      {false, {"TMUX="}, kEraseDrawnRows},
      {false, {"TMUXX=1", "MY_STY=1", "TMUX"}, kEraseDrawnRows},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenKeepingFor(c.named, c.environment), c.keeping)
        << c.named << " " << ::testing::PrintToString(c.environment);
  }
}

}  // namespace
}  // namespace zev::ui
