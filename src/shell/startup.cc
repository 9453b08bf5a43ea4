#include "shell/startup.h"

#include "platform/pick_list_colours.h"

namespace zev {

namespace {

bool EndsInPathDelimiter(const Text& p) {
  return !p.empty() && (p.back() == '\\' || p.back() == ':' || p.back() == '\0');
}

// `dir` followed by a backslash where needed and "ZEV". Not cut: a base name
// the store cannot use fails there instead of naming another file.
Text BaseNameIn(const Text& dir) {
  Text base = dir;
  if (!base.empty() && !EndsInPathDelimiter(base)) base += '\\';
  return base + "ZEV";
}

// A drive root (X:\) or the root of the current drive (\) keeps its
// backslash; any other value loses one trailing backslash.
Text WithoutTrailingBackslash(const Text& value) {
  const bool driveRoot = value.size() == 3 && value[1] == ':' && value[2] == '\\';
  if (value.empty() || value.back() != '\\' || value == "\\" || driveRoot) return value;
  return value.substr(0, value.size() - 1);
}

void ReadZevDir(Run& run) {
  const Text raw = run.dos.EnvironmentValue("ZEVDIR");
  if (raw.empty()) return;
  const Text value = run.dos.TranslateHostSyntax(raw);
  if (value.size() > kMaxZevDir || !run.dos.DirectoryExists(WithoutTrailingBackslash(value))) {
    TerminateWithMessage("ZEVDIR env.var. value is no directory");
  }
  run.settings.DatabaseBaseName = BaseNameIn(value);
}

}  // namespace

ColourSet StartUpColours() {
  ColourSet colours = platform::KitDefaultColours();
  const struct {
    int pair;
    uint8_t colour;
  } kPairs[] = {{0, 0x1F}, {1, 0x1F}, {2, 0x1F}, {3, 0x1E}, {12, 0x1F}, {13, 0x1F}, {20, 0x70}};
  for (const auto& p : kPairs) colours[p.pair] = platform::DerivedPair(p.colour);
  return colours;
}

void StartUp(Run& run) {
  // The screen settings of the DOS screen kit have no counterpart on a
  // console; the console was bound when the run was built.
  Settings& s = run.settings;
  s = Settings{};
  s.CaseMap = run.dos.CaseMap();
  s.PickListColours = StartUpColours();

  // DOS could not have started the program with a longer command line; it
  // is refused rather than cut, so that nothing is done with half of it.
  if (run.commandLine.CommandTail().size() > kMaxCommandTail) {
    TerminateWithMessage("Command line too long");
  }
  if (!run.dos.DriveMapValid()) TerminateWithMessage("ZEVDRIVES env.var. value is invalid");

  s.LongNameMode = run.dos.WindowsRunning() && run.dos.WindowsEnhanced();
  s.DatabaseBaseName = BaseNameIn(DirPart(run.commandLine.ArgumentText(0)));
  ReadZevDir(run);
  s.OptionLetters =
      UpperText(CutText(run.dos.EnvironmentValue("ZEVPRM"), kMaxOptionLetters), s.CaseMap);
}

}  // namespace zev
