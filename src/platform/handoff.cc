/*
 * Passes a host directory to the calling shell, through a named file or on standard output. For
 * the file, the host does the checks and the write and returns one outcome, which becomes an error
 * line unless it is success.
 */
#include "platform/handoff.h"

#include "platform/console.h"

namespace zev::platform {

namespace {

const char* Reason(HandOffOutcome outcome) {
  switch (outcome) {
    case HandOffOutcome::kWritten:
      return "";
    case HandOffOutcome::kMissing:
      return "does not exist";
    case HandOffOutcome::kSymlink:
      return "is a symbolic link";
    case HandOffOutcome::kNotRegular:
      return "is not a regular file";
    case HandOffOutcome::kNotOwned:
      return "is not owned by the user";
    case HandOffOutcome::kNotEmpty:
      return "is not empty";
    case HandOffOutcome::kWriteFailed:
      break;
  }
  return "cannot be written";
}

}  // namespace

bool WriteHandOff(Host& host, const Text& handOffPath, const Text& hostDirectory) {
  // An empty path returns false without an error line, unlike the failures below.
  if (handOffPath.empty()) return false;
  HandOffOutcome outcome = host.WriteIntoEmptyOwnedFile(handOffPath, hostDirectory);
  if (outcome == HandOffOutcome::kWritten) return true;
  Console console(host);
  console.WriteErrorLine("zev: directory not handed back: ZEVCWD file " + handOffPath + " " +
                         Reason(outcome));
  return false;
}

void PrintHandOffPath(Host& host, const Text& hostDirectory) {
  if (!host.StdoutIsTerminal()) {
    host.WriteStdout(hostDirectory + "\n");
    return;
  }
  const LocaleFacts locale = host.Locale();
  // The eight-bit flag is passed only outside UTF-8, so the two modes are never both on.
  host.WriteStdout(SanitisedText(hostDirectory, locale.utf8, !locale.utf8 && locale.eightBit) +
                   "\n");
}

}  // namespace zev::platform
