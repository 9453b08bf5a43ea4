#include "shell/parse.h"

#include <cassert>

#include "shell/help.h"

namespace zev {

namespace {

constexpr const char* kInvalidParameter = "Invalid parameter, use ZEV /? to get options !";
constexpr const char* kAllDriveLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool Contains(const Text& s, char ch) { return s.find(ch) != Text::npos; }

// The command a keyword in the first place names, or kNoCommand.
uint8_t CommandOfKeyword(const Text& t) {
  const struct {
    const char* word;
    uint8_t code;
  } kKeywords[] = {{"CD", kCdCommand},     {"CHDIR", kCdCommand},    {"MD", kMdCommand},
                   {"MKDIR", kMdCommand},  {"RD", kRdCommand},       {"RMDIR", kRdCommand},
                   {"SCAN", kScanCommand}, {"REORG", kReorgCommand}, {"T*ST", kTestCommand}};
  for (const auto& k : kKeywords) {
    if (t == k.word) return k.code;
  }
  return kNoCommand;
}

// CD without argument: the current directory of the current drive.
[[noreturn]] void ShowCurrentDirectory(Run& run) {
  Text dir;
  // A long form the long-name service cannot give (longer than it allows)
  // falls back to the DOS form rather than showing the bare root.
  if (!run.settings.LongNameMode || run.dos.LongGetCurrentDirectory(0, &dir) != 0) {
    dir = run.dos.GetCurrentDirectory(0);
  }
  run.console.WriteLine("");
  run.console.WriteLine(dir);
  TerminateWithMessage("");
}

}  // namespace

void ParseCommandLine(Run& run) {
  assert(run.startedUp);
  Settings& s = run.settings;
  const CommandLine& line = run.commandLine;
  const uint16_t n = line.ArgumentCount();

  // The Linux flags count only as the whole command line; anywhere else
  // they are parsed as any other text.
  const Text& tail = line.CommandTail();
  if (tail == BuildCommandTail({"--help"}) || tail == BuildCommandTail({"-h"})) {
    if (run.dos.host().WindowsConventions()) ShowWindowsHelp(run.console);
    ShowLinuxHelp(run.console);
  }
  if (tail == BuildCommandTail({"--version"})) ShowVersion(run.console);
  // The hook's report takes nothing after it, and no other text is read.
  if (n >= 1 && line.ArgumentText(1) == kVisitedFlag) {
    if (n > 1) TerminateWithMessage(kInvalidParameter);
    s.CommandCode = kVisitedCommand;
    return;
  }
  for (uint16_t i = 1; i <= n; ++i) {
    const Text arg = line.ArgumentText(i);
    if (arg == "/?" || arg == "?") ShowHelp(run.console);
  }
  if (n == 0) ShowHelp(run.console);

  if (Contains(s.OptionLetters, 'C')) s.IncludeCdromDrives = true;
  if (Contains(s.OptionLetters, 'F')) s.IncludeFloppyDrives = true;
  if (Contains(s.OptionLetters, 'S')) s.SoundAlikeMatching = true;
  if (Contains(s.OptionLetters, 'U')) s.AutoUpdate = false;

  s.CommandCode = kNoCommand;
  Text cdTyped;
  for (uint16_t i = 1; i <= n; ++i) {
    const Text arg = line.ArgumentText(i);
    const Text t = UpperText(arg, s.CaseMap);
    uint8_t keyword = i == 1 ? CommandOfKeyword(t) : uint8_t{kNoCommand};
    // --list and --forget name a command only in the first place; their
    // text is read as CD's argument.
    if (i == 1 && arg == "--list") keyword = kListCommand;
    if (i == 1 && arg == "--forget") keyword = kForgetCommand;
    if (keyword != kNoCommand) {
      s.CommandCode = keyword;
    } else if (t == "/CDROM") {
      s.IncludeCdromDrives = true;
    } else if (t == "/FLOPPY") {
      s.IncludeFloppyDrives = true;
    } else if (s.CommandCode == kCdCommand || s.CommandCode == kMdCommand ||
               s.CommandCode == kRdCommand || s.CommandCode == kListCommand ||
               s.CommandCode == kForgetCommand) {
      // Each argument is a path written in DOS or host syntax; several are
      // joined with single blanks, so a name with blanks needs no quotes.
      const Text part = " " + run.dos.TranslateHostSyntax(arg);
      if (s.CommandCode == kCdCommand || s.CommandCode == kListCommand ||
          s.CommandCode == kForgetCommand) {
        cdTyped += part;
      } else if (s.CommandCode == kMdCommand) {
        s.MdArgument += part;
      } else {
        s.RdArgument += part;
      }
    } else if (s.CommandCode == kScanCommand) {
      s.ScanDriveLetters = CutText(s.ScanDriveLetters + TrimBlanks(t));
    } else {
      TerminateWithMessage(kInvalidParameter);
    }
  }

  s.CdTypedArgument = TrimBlanks(cdTyped);
  s.CdArgument = UpperText(s.CdTypedArgument, s.CaseMap);
  s.MdArgument = TrimBlanks(s.MdArgument);
  s.RdArgument = TrimBlanks(s.RdArgument);

  if (s.CommandCode == kCdCommand && s.CdArgument.empty()) ShowCurrentDirectory(run);
  if (s.CommandCode == kForgetCommand && s.CdArgument.empty()) {
    TerminateWithMessage(kInvalidParameter);
  }
  if (s.CommandCode == kScanCommand && s.ScanDriveLetters.empty()) {
    s.ScanDriveLetters = kAllDriveLetters;
  }
}

void ShowParsedArguments(Run& run) {
  const Settings& s = run.settings;
  run.console.WriteLine("");
  run.console.WriteLine("CD: " + s.CdArgument);
  run.console.WriteLine("RD: " + s.RdArgument);
  run.console.WriteLine("MD: " + s.MdArgument);
  run.console.WriteLine("SN: " + s.ScanDriveLetters);
}

}  // namespace zev
