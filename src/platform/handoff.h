// Handing the directory back to the shell: a program cannot change its
// parent's directory, so CD writes the host path of its new current directory
// into the file ZEVCWD names, for the shell function to change to.
#ifndef ZEV_PLATFORM_HANDOFF_H_
#define ZEV_PLATFORM_HANDOFF_H_

#include "core/text.h"
#include "platform/host.h"

namespace zev::platform {

// When `handOffPath` is not empty, writes `hostDirectory` into it as raw
// bytes with no line end. The file must exist, be empty, regular, owned by
// the user and not a symbolic link; otherwise nothing is written and one line
// on standard error says why. Returns true when the bytes were written.
[[nodiscard]] bool WriteHandOff(Host& host, const Text& handOffPath, const Text& hostDirectory);

// Without a hand-off file: `hostDirectory` as one line on standard output,
// for `cd "$(zev cd NAME)"`. Its bytes are written as they are into a pipe or
// file; on a terminal they are shown as the console shows names, so that no
// name's bytes reach it as controls.
void PrintHandOffPath(Host& host, const Text& hostDirectory);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_HANDOFF_H_
