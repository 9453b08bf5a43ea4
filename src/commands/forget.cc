#include "commands/forget.h"

#include <cstdint>

#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/use_counts.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"

namespace zev {
namespace {

// The full path of the directory `typed` names, as the direct change of CD
// would reach it: its long form (the DOS form without long names) when it
// exists, else `typed` made absolute against its drive's current directory.
// The current directories are put back.
void FormsOf(ForgetRun& run, const Text& typed, Text* path, Text* shortPath) {
  platform::DosServices& dos = run.dos;
  const Settings& s = run.settings;
  auto currentOf = [&dos](int drive) {
    return dos.GetCurrentDirectory(static_cast<uint8_t>(drive), SIZE_MAX);
  };
  // The drive the path names (0: the current one), whose current directory
  // the change moves.
  int drive = typed.size() >= 2 && typed[1] == ':' ? UpperChar(typed[0], s.CaseMap) - 'A' + 1 : 0;
  Text saved = currentOf(0);
  Text savedOnDrive = drive != 0 ? currentOf(drive) : Text();
  bool reached = s.LongNameMode ? dos.LongChangeDirectory(typed) == platform::kDosOk
                                : dos.ChangeDirectory(typed) == platform::kDosOk;
  if (reached) {
    *shortPath = currentOf(drive);
    *path = *shortPath;
    if (s.LongNameMode) (void)dos.LongPathName(true, *shortPath, path);  // else the DOS form
    if (!savedOnDrive.empty()) (void)dos.ChangeDirectory(savedOnDrive);
    (void)dos.ChangeDirectory(saved);
    return;
  }
  // A directory that is gone is named by the path made absolute; without
  // long names in upper case, as RD's key is.
  *path = ExpandPath(typed, currentOf, s.CaseMap);
  if (!s.LongNameMode) *path = UpperSingleByteText(*path, s.CaseMap);
  *shortPath = *path;
}

}  // namespace

void ForgetCommand(ForgetRun& run) {
  const Settings& s = run.settings;
  Text path;
  Text shortPath;
  FormsOf(run, s.CdTypedArgument.empty() ? s.CdArgument : s.CdTypedArgument, &path, &shortPath);

  run.console.WriteLine("");
  run.console.Write("Updating database");
  Database& database = run.database;
  DatabaseLock writer = database.LockForWriting();
  DatabaseLock change = database.BeginChange();
  database.StartStore();
  database.OpenDatabase();
  database.KeepSearchFileInStep();
  DirRecord r;
  r.LongPath = path;
  r.ShortPath = shortPath;
  // Forms that do not fit a record were never recorded.
  bool fits = s.LongNameMode ? path.size() <= kMaxLongPath : shortPath.size() <= kMaxShortPath;
  bool deleted = fits && database.DeleteDirectory(r);
  if (!deleted) run.console.Write(" - not found in database");
  run.console.WriteLine("");
  database.CloseDatabase();
  database.FinishSearchFileInStep();
  database.StopStore();
  change.Release();
  writer.Release();
  ForgetPath(run.dos, run.settings, path);
  TerminateWithMessage("");
}

}  // namespace zev
