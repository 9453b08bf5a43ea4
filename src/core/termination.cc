#include "core/termination.h"

namespace zev {

void TerminateWithMessage(const Text& message) {
  // Copy first: the caller may have built the message in a buffer that the
  // unwinding releases.
  Text kept = message;
  RunEnded ended;
  ended.exitCode = kept.empty() ? kExitSuccess : kExitMessage;
  ended.message = std::move(kept);
  throw ended;
}

void EndRunPrinted(int exitCode) {
  RunEnded ended;
  ended.exitCode = exitCode;
  ended.printed = true;
  throw ended;
}

}  // namespace zev
