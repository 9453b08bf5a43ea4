/*
 * Turns a host path into bytes a shell can read back, and delivers them through a file named in
 * the environment or on standard output. The constructor opens the file and keeps the outcome, and
 * Write looks at that outcome before it does any work. Write encodes the whole path before it
 * touches the file, so a path that cannot be encoded leaves the file unchanged. Each Write that
 * gets past the check for a name drops the file object, so the object hands over at most one
 * directory.
 */
#include "platform/dos/handoff.h"

#include <string>

#include "core/termination.h"
#include "platform/dos/console.h"

namespace zev::platform {

namespace {

// Completes the sentence "ZEVCWD file PATH ...". The switch has no default, so a compiler that
// checks enum switches can point out an outcome added later; a failed write breaks out to the
// general text at the end.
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

// The '=' is part of the prefix, so looking for ZEVCWD does not match an entry such as
// "ZEVCWDX=/a". The first match wins, and an unset variable and an empty one both give empty text.
Text EnvironmentValue(Host& host, const char* name) {
  const Text prefix = Text(name) + "=";
  for (const Text& entry : host.Environment()) {
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  }
  return Text();
}

}  // namespace

Text NativePath(Host& host, const Text& hostPath) {
  if (!host.WindowsConventions()) return hostPath;
  Text native = hostPath;
  // Replacing single bytes is sound in UTF-8, where the byte of '/' never occurs inside a longer
  // character.
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return native;
}

bool HandOffBytes(Host& host, const Text& hostDirectory, Text* out, Text* why) {
  out->clear();
  why->clear();
  if (!host.WindowsConventions()) {
    *out = hostDirectory;
    return true;
  }
  const Text native = NativePath(host, hostDirectory);
  // The match is exact: "UTF8" or an empty value goes on to the code page below.
  if (EnvironmentValue(host, kHandOffFormVariable) == "utf8") {
    *out = native;
    return true;
  }
  // cmd.exe reads the line as the console's input decodes it; a process
  // with no console reads files in the ANSI code page.
  const Host::HandOffCodePages pages = host.ReadHandOffCodePages();
  // Zero stands for no console: input 0 with ANSI 1252 gives 1252, while input 437 with ANSI 1252
  // gives 437.
  const uint32_t codePage = pages.consoleInput != 0 ? pages.consoleInput : pages.ansi;
  Text line;
  if (host.EncodeInCodePage(codePage, native, &line)) {
    *out = line + "\r\n";
    return true;
  }
  // The short form names the same directory in ASCII where the volume
  // keeps 8.3 names; a volume without them gives the long form back.
  Text shortForm;
  // The host is asked with its own form of the path, and only the answer gets backslashes. Where
  // the long form comes back, encoding fails a second time and the error below is reported.
  if (host.ReadShortHostPath(hostDirectory, &shortForm) == kDosOk &&
      host.EncodeInCodePage(codePage, NativePath(host, shortForm), &line)) {
    *out = line + "\r\n";
    return true;
  }
  *why = native + " cannot be written in code page " + std::to_string(codePage) +
         " and has no short form that can";
  return false;
}

HandOff::HandOff(Host& host) : host_(host) {
  path_ = EnvironmentValue(host_, kHandOffVariable);
  // With no name, opened_ keeps its initial value, which Write does not reach because it tests
  // path_ first.
  if (!path_.empty()) opened_ = host_.OpenHandOffFile(path_, &file_);
}

bool HandOff::Write(const Text& hostDirectory) {
  if (path_.empty()) return false;
  HandOffOutcome outcome = opened_;
  Text failure;
  Text bytes;
  Text unwritable;
  // The path is encoded only if the file opened, so a rejected file is reported ahead of a path
  // that cannot be encoded.
  if (outcome == HandOffOutcome::kWritten &&
      !HandOffBytes(host_, hostDirectory, &bytes, &unwritable)) {
    // Nothing is written: the shell stays where it was.
    file_.reset();
    opened_ = HandOffOutcome::kNotEmpty;
    Console console(host_);
    console.WriteErrorLine("zev: directory not handed back: " + unwritable);
    return false;
  }
  if (outcome == HandOffOutcome::kWritten) {
    outcome = file_ ? file_->Write(bytes) : HandOffOutcome::kNotEmpty;
    // The failure text is taken from the file object, so this must come before the reset.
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
  const Text path = NativePath(host, hostDirectory);
  Text line = path + "\n";
  if (host.StdoutIsTerminal()) {
    const LocaleFacts locale = host.Locale();
    // Sanitising works on the path alone and the line end is added afterwards, so a newline inside
    // the name is treated as part of the name and the final one is not.
    line = SanitisedText(path, locale.utf8, !locale.utf8 && locale.eightBit) + "\n";
  }
  const StreamWrite written = host.WriteStdout(line);
  if (!written.ok) TerminateWithMessage(kStdoutFailedLine + written.reason);
}

}  // namespace zev::platform
