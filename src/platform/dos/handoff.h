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

// The file ZEVCWD names, opened when the run starts, before anything changes
// the current directory: a relative name is taken relative to the directory
// the run started in. The file must exist, be empty, regular, owned by the
// user and not a symbolic link.
class HandOff {
 public:
  // Reads ZEVCWD from the host's environment and opens the file it names.
  explicit HandOff(Host& host);

  // Writes `hostDirectory` into the file as raw bytes with no line end. When
  // ZEVCWD is unset or empty: false, nothing done. When the file failed the
  // checks (at start, or it was written to since) or the write failed (a
  // full file system): one line on standard error says why, and the caller
  // ends the run with 16. True when the bytes were written.
  [[nodiscard]] bool Write(const Text& hostDirectory);

  // Whether ZEVCWD names a file (set and not empty).
  bool Named() const { return !path_.empty(); }

 private:
  Host& host_;
  Text path_;
  HandOffOutcome opened_ = HandOffOutcome::kMissing;
  std::unique_ptr<HandOffFile> file_;
};

// Without a hand-off file: `hostDirectory` as one line on standard output,
// for `cd "$(zev cd NAME)"`. Its bytes are written as they are into a pipe or
// file; on a terminal they are shown as the console shows names, so that no
// name's bytes reach it as controls. The path is the run's whole output: a
// failed or short write ends the run with kStdoutFailedLine (exit 16).
void PrintHandOffPath(Host& host, const Text& hostDirectory);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_HANDOFF_H_
