#include "platform/dos/handoff.h"

#include "core/termination.h"
#include "platform/dos/console.h"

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

HandOff::HandOff(Host& host) : host_(host) {
  const Text prefix = Text(kHandOffVariable) + "=";
  for (const Text& entry : host_.Environment()) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      path_ = entry.substr(prefix.size());
      break;
    }
  }
  if (!path_.empty()) opened_ = host_.OpenHandOffFile(path_, &file_);
}

bool HandOff::Write(const Text& hostDirectory) {
  if (path_.empty()) return false;
  HandOffOutcome outcome = opened_;
  Text failure;
  if (outcome == HandOffOutcome::kWritten) {
    outcome = file_ ? file_->Write(hostDirectory) : HandOffOutcome::kNotEmpty;
    if (outcome == HandOffOutcome::kWriteFailed) failure = file_->WriteFailure();
    file_.reset();
  }
  // The file takes one directory: a second write finds it written.
  opened_ = HandOffOutcome::kNotEmpty;
  if (outcome == HandOffOutcome::kWritten) return true;
  Console console(host_);
  console.WriteErrorLine("zev: directory not handed back: ZEVCWD file " + path_ + " " +
                         Reason(outcome) + (failure.empty() ? "" : ": " + failure));
  return false;
}

void PrintHandOffPath(Host& host, const Text& hostDirectory) {
  Text line = hostDirectory + "\n";
  if (host.StdoutIsTerminal()) {
    const LocaleFacts locale = host.Locale();
    line = SanitisedText(hostDirectory, locale.utf8, !locale.utf8 && locale.eightBit) + "\n";
  }
  const StreamWrite written = host.WriteStdout(line);
  if (!written.ok) TerminateWithMessage(kStdoutFailedLine + written.reason);
}

}  // namespace zev::platform
