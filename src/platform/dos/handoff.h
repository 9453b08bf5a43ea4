// Handing the directory back to the shell: a program cannot change its
// parent's directory, so CD writes the host path of its new current directory
// into the file ZEVCWD names, for the shell function to change to.
#ifndef ZEV_PLATFORM_DOS_HANDOFF_H_
#define ZEV_PLATFORM_DOS_HANDOFF_H_

#include <memory>

#include "core/text.h"
#include "platform/host.h"

namespace zev::platform {

// The name of the environment variable that names the hand-off file.
inline constexpr char kHandOffVariable[] = "ZEVCWD";
// On Windows: "utf8" (set by the PowerShell function) asks for the path's
// UTF-8 bytes as they are, in place of a line in cmd.exe's code page.
inline constexpr char kHandOffFormVariable[] = "ZEV_HANDOFF";

// What is written into the hand-off file for `hostDirectory`. On Linux its
// bytes as they are, with no line end. On Windows its native form
// ("C:\dir"): with ZEV_HANDOFF=utf8 as UTF-8 with no line end; otherwise
// as one line ended by CR LF in the code page cmd.exe reads it in (the
// console's input code page, else the ANSI code page), and in its short
// form where that code page cannot hold the long one. False, with `*why`
// saying so, when neither form can be written in it.
[[nodiscard]] bool HandOffBytes(Host& host, const Text& hostDirectory, Text* out, Text* why);

// `hostPath` as the system's shell takes it: on Windows with '\' for '/'
// ("C:/dir" is "C:\dir", "//server/share" is "\\server\share"); on Linux
// as it is.
Text NativePath(Host& host, const Text& hostPath);

// The file ZEVCWD names, opened when the run starts, before anything changes
// the current directory: a relative name is taken relative to the directory
// the run started in. The file must exist, be empty, regular, owned by the
// user and not a symbolic link.
class HandOff {
 public:
  // Reads ZEVCWD from the host's environment and opens the file it names.
  explicit HandOff(Host& host);

  // Writes `hostDirectory` into the file as HandOffBytes gives it (on Linux
  // raw bytes with no line end). When ZEVCWD is unset or empty: false,
  // nothing done. When the file failed the checks (at start, or it was
  // written to since), the write failed (a full file system) or the path
  // cannot be written in cmd.exe's code page: one line on standard error
  // says why, nothing is written, and the caller ends the run with 16. True
  // when the bytes were written.
  [[nodiscard]] bool Write(const Text& hostDirectory);

  // Whether ZEVCWD names a file (set and not empty).
  bool Named() const { return !path_.empty(); }

 private:
  Host& host_;
  Text path_;
  HandOffOutcome opened_ = HandOffOutcome::kMissing;
  std::unique_ptr<HandOffFile> file_;
};

// Without a hand-off file: `hostDirectory` as one line on standard output
// (its native form on Windows), for `cd "$(zev cd NAME)"`. Its bytes are
// written as they are into a pipe or file; on a terminal they are shown as
// the console shows names, so that no name's bytes reach it as controls. The
// path is the run's whole output: a failed or short write ends the run with
// kStdoutFailedLine (exit 16).
void PrintHandOffPath(Host& host, const Text& hostDirectory);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_HANDOFF_H_
