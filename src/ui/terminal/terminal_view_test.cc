// The terminal view goes by the run's host for the terminal type, not by the
// process's own environment.
#include "ui/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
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

}  // namespace
}  // namespace zev::ui
