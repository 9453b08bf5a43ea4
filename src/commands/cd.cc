#include "commands/cd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "commands/cd_search.h"
#include "commands/cd_walk.h"
#include "commands/match_table.h"
#include "core/termination.h"
#include "core/version.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/use_counts.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/handoff.h"
#include "ui/pick_list.h"

namespace zev {
namespace {

// The texts of the pick list's frame.
constexpr char kPickHeader[] = " Pick a directory ";
constexpr char kMakerHeader[] = "   (c) ZEV contributors    ";
// The version's header is 16 columns wide: " ZEV V  1.12    ".
static_assert(sizeof(kVersionText) - 1 == 4);
static_assert(sizeof(kMakerHeader) - 1 == 27);

// Where the list stands: interior columns 2 to 79, rows 2 to 14; items 77
// columns wide.
constexpr ui::PickListWindow kPickWindow{2, 2, 79, 14};
constexpr uint8_t kItemWidth = 77;

bool DotsOnly(const Text& a) {
  return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c == '.'; });
}

// What CD keeps for the whole command: the run, its candidate table and,
// once the walks are done, the candidates' records.
struct CdState {
  CdRun& run;
  MatchTable table;
  std::vector<CandidateCopy> copies;
};

// Hands the new current directory to the shell. Called right after a change
// has succeeded and before anything that can still end the run with a
// message, so that the automatic update's failure (9903) leaves the shell in
// the directory the program changed to.
// Without a hand-off file the directory is printed on standard output (the
// run's other lines go to standard error).
void HandOff(CdRun& run) {
  if (!run.handOff.Named()) {
    platform::PrintHandOffPath(run.dos.host(), run.dos.CurrentHostDirectory());
    return;
  }
  // A directory not handed back is no success: the refused or failed file
  // has had its line on standard error, and the run ends with 16.
  if (!run.handOff.Write(run.dos.CurrentHostDirectory())) EndRunPrinted(kExitMessage);
}

// Counts the change of the shell's directory to `longPath` in the use file,
// after the hand-off: unless the shell function's hook counts every
// directory the shell enters (it says so in ZEV_HOOK). Silent.
void CountVisit(CdRun& run, const Text& longPath) {
  if (run.dos.EnvironmentValue(kHookCountsVariable) == "1") return;
  RecordVisit(run.dos, run.settings, longPath);
}

// The long path of the current directory, as the automatic update records it.
Text CurrentLongPath(CdRun& run) {
  Text path = run.dos.GetCurrentDirectory(0, SIZE_MAX);
  // Without long names the DOS form is the long path.
  if (run.settings.LongNameMode) (void)run.dos.LongPathName(true, path, &path);
  return path;
}

[[noreturn]] void Changed(CdRun& run, const Text& longPath) {
  HandOff(run);
  CountVisit(run, longPath);
  TerminateWithMessage("");
}

[[noreturn]] void DirectlyChanged(CdRun& run, bool special) {
  HandOff(run);
  CountVisit(run, CurrentLongPath(run));
  if (!special) run.database.RecordCurrentDirectory();
  TerminateWithMessage("");
}

// The argument taken as a path. Returns only when the change failed.
void TryDirectChange(CdRun& run, const Text& typed, bool special) {
  platform::DosServices& dos = run.dos;
  if (!run.settings.LongNameMode) {
    if (dos.ChangeDirectory(typed) == platform::kDosOk) DirectlyChanged(run, special);
    return;
  }
  if (dos.LongChangeDirectory(typed) != platform::kDosOk) return;
  if (typed.size() >= 2 && typed[1] == ':') {
    // Making the drive current moves its directory to the root; the long
    // change puts back the directory the one just above reached (the typed
    // path again only when that has no name: a path relative to the drive,
    // "D:sub", would now be taken from the root).
    Text reached;
    bool named = dos.LongGetCurrentDirectory(static_cast<uint8_t>((typed[0] & 0xDF) - 'A' + 1),
                                             &reached) == platform::kDosOk;
    (void)dos.ChangeDirectory(typed.substr(0, 2) + "\\");
    (void)dos.LongChangeDirectory(named ? reached : typed);
  }
  DirectlyChanged(run, special);
}

// The final change failed: a candidate whose directory is gone for certain
// (its drive ready, its parent there and not empty, no such entry in it) has
// its record dropped, by its long path, so it is offered once, not forever.
// Every other failure keeps the record. Ends with "Unable to ChDir".
[[noreturn]] void ChangeFailed(CdRun& run, const Text& longPath) {
  Text root = longPath.substr(0, 2) + "\\";
  if (run.dos.DirectoryExists(root) && run.dos.DirectoryIsGone(longPath)) {
    run.database.DropVanishedDirectory(longPath);
    ForgetPath(run.dos, run.settings, longPath);
  }
  TerminateWithMessage("Unable to ChDir");
}

// The final change in LongNameMode, to the long path `t`; also the change to
// a candidate whose short path is condensed (it names no directory).
[[noreturn]] void ChangeToLongPath(CdRun& run, const Text& t) {
  Text root = t.substr(0, 2) + "\\";
  if (!run.dos.DirectoryExists(root)) {
    TerminateWithMessage("Unable to ChDir, drive " + t.substr(0, 2) + " not ready");
  }
  // Selects the drive, whose root was just found; the long change reports.
  (void)run.dos.ChangeDirectory(root);
  if (run.dos.LongChangeDirectory(t) != platform::kDosOk) ChangeFailed(run, t);
  Changed(run, t);
}

[[noreturn]] void ChangeToCandidate(CdRun& run, const CandidateCopy& candidate) {
  if (!candidate.readable) TerminateWithMessage(candidate.failure);
  const DirRecord& record = candidate.record;
  if (run.settings.LongNameMode || IsCondensedShortPath(record.ShortPath)) {
    ChangeToLongPath(run, record.LongPath);
  }
  if (run.dos.ChangeDirectory(record.ShortPath) != platform::kDosOk) {
    ChangeFailed(run, record.LongPath);
  }
  Changed(run, record.LongPath);
}

// More than one candidate and no one exact match: the pick list decides.
[[noreturn]] void PickCandidate(CdState& cd) {
  CdRun& run = cd.run;
  Settings& s = run.settings;
  const MatchTable& table = cd.table;
  const std::vector<CandidateCopy>& copies = cd.copies;
  ui::ItemTextOperation itemText = [&copies](uint16_t i, ui::ItemPurpose, ui::ItemKind*) {
    return CandidateItemText(copies, i);
  };
  ui::PickList list;
  if (!list.CreatePickList(run.pickListView, kPickWindow, s.PickListColours, true, kItemWidth,
                           table.MatchCount(), itemText, s.CaseMap)) {
    // Why there is no list, on a line of its own beside the message.
    if (!list.StatusHint().empty()) {
      run.console.WriteErrorLine(list.StatusHint());
    }
    TerminateWithMessage("Failed to init picklist, status " + DecimalText(list.PickListStatus()));
  }
  list.EnableSearch();
  list.SetItemMargins(1, 0);
  list.AddFrameHeader(kPickHeader, ui::kFrameTopLeft);
  list.AddFrameHeader(Text(" ZEV V  ") + kVersionText + "    ", ui::kFrameTopRight);
  list.AddFrameHeader(kMakerHeader, ui::kFrameBottomRight);
  list.AddScrollBar(ui::kFrameRightEdge, 1, table.MatchCount());
  list.RunPickList();
  list.ErasePickList();
  if (list.PickListEnding() != ui::EndingCommand::kSelect) {
    list.DisposePickList();
    TerminateWithMessage("No choice was made");
  }
  uint16_t i = list.ChosenItem();
  Text t = list.ChosenItemText();
  list.DisposePickList();
  if (s.LongNameMode) ChangeToLongPath(run, t);
  ChangeToCandidate(run, copies[i - 1]);
}

}  // namespace

void CdCommand(CdRun& run) {
  Settings& s = run.settings;
  Text typed = s.CdTypedArgument.empty() ? s.CdArgument : s.CdTypedArgument;

  // Dots alone (.., ...) and a backslash alone are changes the database
  // does not record.
  bool dotsOnly = DotsOnly(s.CdArgument);
  bool special = dotsOnly || s.CdArgument == "\\";

  // More dots than levels above the current directory go no higher
  // than its root. The whole current directory is read, however long.
  if (dotsOnly) {
    Text current = run.dos.GetCurrentDirectory(0, static_cast<size_t>(-1));
    size_t k = static_cast<size_t>(std::count(current.begin(), current.end(), '\\'));
    if (s.CdArgument.size() > k + 1) {
      s.CdArgument.resize(k + 1);
      typed = s.CdArgument;
      if (!s.CdTypedArgument.empty()) s.CdTypedArgument = s.CdArgument;
    }
  }

  CdState cd{run, MatchTable()};

  TryDirectChange(run, typed, special);

  // The search walk. The database is read as it stands between two
  // changes of other runs (the access lock, shared), opened read-only.
  DatabaseLock reading = run.database.BeginReading();
  run.database.StartStore();
  run.database.OpenDatabaseForReading();
  std::vector<Text> longPaths;
  bool fromSearchFile = FindCandidates(run.database, run.dos, s, &cd.table, &longPaths);
  // A search that had to walk the keys writes the search file again, so
  // that the next one reads it: only as the one writer, and only when no
  // other run is writing now (the search is not kept waiting for it); the
  // writer lock goes as soon as the file is in place.
  if (!fromSearchFile) {
    DatabaseLock writer = run.database.TryLockForWriting();
    if (writer) (void)run.database.WriteSearchFile();
  }

  // The candidates are copied and the database let go, so that neither a
  // change of directory nor a list left open on the screen holds a lock.
  cd.copies = CopyCandidates(run.database, cd.table, longPaths, s.LongNameMode);
  run.database.CloseDatabase();
  run.database.StopStore();
  reading.Release();

  // One candidate, or one exact match among several, is changed to at once.
  if (cd.table.MatchCount() == 1) ChangeToCandidate(run, cd.copies[0]);
  if (cd.table.ExactMatchCount() == 1) {
    ChangeToCandidate(run, cd.copies[cd.table.ExactMatchIndex() - 1]);
  }
  PickCandidate(cd);
}

}  // namespace zev
