// Driving a program on a real terminal: a tmux server of its own with one
// 80x25 window running a script, keys typed into it and its screen read back
// as text; with the quoting the scripts need and polling for what the tests
// wait on, so that a slow machine only makes them slower.
#ifndef ZEV_TESTS_TMUX_SESSION_UTIL_H_
#define ZEV_TESTS_TMUX_SESSION_UTIL_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zev::e2e {

// `word` as one literal word of a POSIX shell.
std::string Quote(const std::string& word);

// `s` without the blanks at its end.
std::string Trimmed(std::string s);

// Polls `done` every 50 ms for up to 30 seconds; false when it never held.
bool Poll(const std::function<bool()>& done);

// The rows of the pick list on `screen` (capture-pane text), blanks at their
// ends dropped; empty when no list is shown.
std::vector<std::string> PickListRows(const std::string& screen);

bool HaveTmux();

// The socket of one tmux server, in a directory of its own under /tmp (a
// short path: socket paths are limited to about 100 bytes). tmux leaves its
// socket behind when the server ends, so the destruction kills the server
// and removes the directory with the socket.
class TmuxSocket {
 public:
  TmuxSocket();
  ~TmuxSocket();
  TmuxSocket(const TmuxSocket&) = delete;
  TmuxSocket& operator=(const TmuxSocket&) = delete;

  // The socket's path, for tmux -S; empty when no directory could be made.
  const std::string& Path() const { return path_; }
  // The tmux command line for this server, quoted for a shell.
  std::string Command() const;

 private:
  std::string directory_;
  std::string path_;
};

// The server is killed and its socket removed on destruction.
class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the window running `sh script`; false when tmux failed.
  bool Start(const std::filesystem::path& script);
  std::string Capture();
  // Waits until the screen shows `text`; false when it never did.
  bool WaitFor(const std::string& text);
  // `keys` as send-keys arguments: key names, or "-l" and literal text.
  void Send(const std::string& keys);
  // False once the window's program has ended (and with it the server).
  bool Running();

 private:
  std::string Tmux() const;
  TmuxSocket socket_;
};

}  // namespace zev::e2e

#endif  // ZEV_TESTS_TMUX_SESSION_UTIL_H_
