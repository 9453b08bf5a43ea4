#include "shell/startup.h"

#include <cassert>

#include "platform/dos/user_folders.h"
#include "ui/pick_list_colours.h"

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

// `p` without the slashes at its end (the root keeps one).
Text WithoutTrailingSlashes(const Text& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  return end == 1 ? Text() : p.substr(0, end);
}

// A drive root (X:\) or the root of the current drive (\) keeps its
// backslash; any other value loses one trailing backslash.
Text WithoutTrailingBackslash(const Text& value) {
  const bool driveRoot = value.size() == 3 && value[1] == ':' && value[2] == '\\';
  if (value.empty() || value.back() != '\\' || value == "\\" || driveRoot) return value;
  return value.substr(0, value.size() - 1);
}

// The store reads a ';' in the path it is given as the start of another
// file's name. The database directory is one directory, taken whole: when
// its name holds a ';' it is named by its short form, which never does (no
// 8.3 name holds one). False when that form cannot be had.
bool WholeDirectory(Run& run, const Text& dir, Text* out) {
  *out = dir;
  if (dir.find(';') == Text::npos) return true;
  Text shortForm;
  if (run.dos.ShortPathName(true, WithoutTrailingBackslash(dir), &shortForm) != platform::kDosOk ||
      shortForm.find(';') != Text::npos) {
    return false;
  }
  *out = shortForm;
  return true;
}

// The user's data directory for the program's files, as a host path:
// $XDG_DATA_HOME/zev, or $HOME/.local/share/zev when XDG_DATA_HOME is not an
// absolute path; empty when neither is one. On Windows %LOCALAPPDATA%\zev.
Text UserDataDirectory(Run& run) {
  if (run.dos.host().WindowsConventions()) {
    return platform::WindowsUserFolder(run.dos.EnvironmentValue("LOCALAPPDATA"));
  }
  const Text xdg = run.dos.EnvironmentValue("XDG_DATA_HOME");
  if (!xdg.empty() && xdg[0] == '/') return WithoutTrailingSlashes(xdg) + "/zev";
  const Text home = run.dos.EnvironmentValue("HOME");
  if (!home.empty() && home[0] == '/') return WithoutTrailingSlashes(home) + "/.local/share/zev";
  return Text();
}

// Sets DatabaseBaseName from ZEVDIR or the user's data directory; false
// when neither names one.
bool ReadZevDir(Run& run) {
  const Text raw = run.dos.EnvironmentValue("ZEVDIR");
  if (raw.empty()) {
    // The program's directory is shared and often not writable: the files
    // are kept in the user's data directory, which SCAN creates.
    const Text data = UserDataDirectory(run);
    if (data.empty()) return false;
    const Text value = run.dos.TranslateHostSyntax(data);
    if (value.size() > kMaxZevDir) TerminateWithMessage("ZEVDIR env.var. value is no directory");
    // One that SCAN has still to create has no short form yet.
    Text whole;
    if (!WholeDirectory(run, value, &whole)) whole = value;
    run.settings.DatabaseBaseName = BaseNameIn(whole);
    run.settings.DatabaseHostDirectory = data;
    return true;
  }
  const Text value = run.dos.TranslateHostSyntax(raw);
  Text whole;
  if (value.size() > kMaxZevDir || !run.dos.DirectoryExists(WithoutTrailingBackslash(value)) ||
      !WholeDirectory(run, value, &whole)) {
    TerminateWithMessage("ZEVDIR env.var. value is no directory");
  }
  run.settings.DatabaseBaseName = BaseNameIn(whole);
  return true;
}

}  // namespace

ColourSet StartUpColours() {
  ColourSet colours = ui::KitDefaultColours();
  const struct {
    int pair;
    uint8_t colour;
  } kPairs[] = {{0, 0x1F}, {1, 0x1F}, {2, 0x1F}, {3, 0x1E}, {12, 0x1F}, {13, 0x1F}, {20, 0x70}};
  for (const auto& p : kPairs) colours[p.pair] = ui::DerivedPair(p.colour);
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
  // Beside the program only when no other directory is named: its path is
  // looked up for nothing else.
  if (!ReadZevDir(run)) {
    // Never the current directory in place of a path that cannot be read.
    Text program;
    if (platform::DosCode code = run.dos.ProgramPath(&program)) {
      TerminateWithMessage(platform::UnableToReadLine("the program's own path", code));
    }
    Text programDir;
    // A program directory whose short form cannot be had keeps its text.
    if (!WholeDirectory(run, DirPart(run.commandLine.ArgumentText(0)), &programDir)) {
      programDir = DirPart(run.commandLine.ArgumentText(0));
    }
    s.DatabaseBaseName = BaseNameIn(programDir);
  }
  s.OptionLetters =
      UpperText(CutText(run.dos.EnvironmentValue("ZEVPRM"), kMaxOptionLetters), s.CaseMap);
  run.startedUp = true;
}

}  // namespace zev
