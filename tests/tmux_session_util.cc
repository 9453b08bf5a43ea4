// A tmux server per session, driven through the tmux command line.
#include "tmux_session_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace zev::e2e {

std::string Quote(const std::string& word) {
  std::string q = "'";
  // A quote cannot stand inside single quotes, so each one closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char ch : word) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string Trimmed(std::string s) {
  // For an all-blank or empty string the search gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool Poll(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the clock, so it runs at least once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> PickListRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  std::string line;
  while (std::getline(lines, line) && line.find(" Pick a directory ") == std::string::npos) {
  }
  // The loop above has consumed the title line, so reading goes on with the first row and ends at
  // the first line without a left border.
  while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
    rows.push_back(Trimmed(line.substr(2, 77)));
  }
  return rows;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSocket::TmuxSocket() {
  char directory[] = "/tmp/zev-tmux.XXXXXX";
  // On failure both strings stay empty, which makes the destructor do nothing.
  if (mkdtemp(directory) == nullptr) return;
  directory_ = directory;
  path_ = directory_ + "/socket";
}

TmuxSocket::~TmuxSocket() {
  if (directory_.empty()) return;
  // The server is reached through its socket, so it must be killed before the directory goes.
  std::system((Command() + " kill-server >/dev/null 2>&1").c_str());
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string TmuxSocket::Command() const { return "tmux -S " + Quote(path_); }

TmuxSession::TmuxSession() = default;

TmuxSession::~TmuxSession() = default;

bool TmuxSession::Start(const std::filesystem::path& script) {
  // Quoted twice: the shell of system() strips the outer layer, and the shell tmux starts strips
  // the inner one.
  return std::system((Tmux() + " -f /dev/null new-session -d -x 80 -y 25 " +
                      Quote("sh " + Quote(script.string())))
                         .c_str()) == 0;
}

std::string TmuxSession::Capture() {
  std::string text;
  FILE* p = popen((Tmux() + " capture-pane -p 2>/dev/null").c_str(), "r");
  if (p == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  return text;
}

bool TmuxSession::WaitFor(const std::string& text) {
  return Poll([&] { return Capture().find(text) != std::string::npos; });
}

void TmuxSession::Send(const std::string& keys) {
  // The keys go in unquoted so that the shell splits them into arguments; literal text needs Quote
  // first.
  std::system((Tmux() + " send-keys " + keys).c_str());
}

bool TmuxSession::Running() {
  return std::system((Tmux() + " has-session >/dev/null 2>&1").c_str()) == 0;
}

std::string TmuxSession::Tmux() const { return socket_.Command(); }

}  // namespace zev::e2e
