#include "commands/md_rd.h"

#include <cstddef>

#include "core/dos_limits.h"
#include "core/termination.h"
#include "core/text.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/use_counts.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

namespace zev {
namespace {

using platform::DosCode;
using platform::kDosOk;

// GetCurrentDirectory gives the whole text for a maximum above 255: saved
// directories are restored whole, never as a cut text naming another place.
constexpr size_t kWholeText = static_cast<size_t>(-1);

Text CurrentDirectoryText(platform::DosServices& dos, uint8_t drive) {
  return dos.GetCurrentDirectory(drive, kWholeText);
}

Text Expanded(TreeRun& run, const Text& argument) {
  return ExpandPath(
      argument,
      [&run](int drive) { return CurrentDirectoryText(run.dos, static_cast<uint8_t>(drive)); },
      run.settings.CaseMap);
}

// `dir` followed by a backslash (unless it ends in a delimiter) and `name`,
// kept whole: a cut text would name another directory.
Text JoinName(const Text& dir, const Text& name) {
  Text joined = dir;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != ':' && joined.back() != '\0') {
    joined += '\\';
  }
  return joined + name;
}

// Changes back to a directory noted by GetCurrentDirectory (its drive first).
// The DOS change refuses paths above kDosPathLimit, which a deep directory
// on a host drive can have; for those the drive is selected and the
// long-name change, which takes the whole text, moves its directory.
void RestoreDirectory(platform::DosServices& dos, const Text& saved) {
  if (dos.ChangeDirectory(saved) == kDosOk || saved.size() <= kDosPathLimit) return;
  if (saved.size() >= 2 && saved[1] == ':' && dos.ChangeDirectory(saved.substr(0, 2)) != kDosOk) {
    return;
  }
  (void)dos.LongChangeDirectory(saved);  // the last try; nothing else to fall back on
}

// Whether a directory with these forms is recorded: with long names, when
// its long form fits and it is not too deep (a short form that does not fit
// is condensed); without them, when its path fits the short path's field. A
// cut form would name another directory, so nothing else is recorded.
bool Recordable(const Settings& settings, const Text& path, const Text& shortPath) {
  if (settings.LongNameMode) return FitsRecordLimits(path);
  return shortPath.size() <= kMaxShortPath && PathDepth(shortPath) <= kMaxRecordedDepth;
}

DirRecord RecordOf(const Text& path, const Text& shortPath) {
  DirRecord r;
  r.LongPath = path;
  r.ShortPath = RecordShortPath(shortPath);
  return r;
}

[[noreturn]] void DatabaseNotUpdated(TreeRun& run) {
  run.console.WriteLine("");
  run.console.WriteLine("Database not updated");
  TerminateWithMessage("");
}

// MD in long-name mode: takes the parent's canonical forms, makes the new
// directory, and takes its own forms as the system reports them when
// standing in it. False when those forms could not be taken (the directory is made).
bool MakeWithLongNames(TreeRun& run, const Text& parent, const Text& name, Text* path,
                       Text* shortPath) {
  platform::DosServices& dos = run.dos;
  Text parentLong;
  Text parentShort;
  if (dos.LongPathName(true, parent, &parentLong) != kDosOk ||
      dos.ShortPathName(true, parentLong, &parentShort) != kDosOk) {
    TerminateWithMessage("Parent directory does not exist");
  }
  *path = JoinName(parentLong, name);
  if (dos.LongMakeDirectory(*path) != kDosOk) TerminateWithMessage("Unable to create directory");

  Text saved = CurrentDirectoryText(dos, 0);
  Text drive = path->substr(0, 2);
  if (!dos.DirectoryExists(drive + "\\")) {
    TerminateWithMessage("Unable to ChDir, drive " + drive + " not ready");
  }
  (void)dos.ChangeDirectory(drive + "\\");  // selects the drive whose root was just found
  // Standing in the new directory, the system names it in both forms. Should
  // the change fail, what it reports is the drive's root, not the new
  // directory, so no form is taken.
  bool entered = dos.LongChangeDirectory(*path) == kDosOk;
  if (entered) {
    *shortPath = CurrentDirectoryText(dos, 0);
    (void)dos.LongGetCurrentDirectory(0, path);  // of the directory just entered
  }
  RestoreDirectory(dos, saved);
  return entered;
}

}  // namespace

void MakeDirectoryCommand(TreeRun& run) {
  const Settings& settings = run.settings;
  platform::DosServices& dos = run.dos;
  const Text& argument = settings.MdArgument;
  // No directory is made for a database that is not there.
  run.database.HoldDatabaseDirectory();
  // Whether the new directory is recorded depends on its drive's class: the
  // facts are read before anything is made.
  Text what;
  if (platform::DosCode code = run.drives.LoadFacts(&what)) {
    TerminateWithMessage(platform::UnableToReadLine(what, code));
  }

  // The parent is taken from the whole expanded path: a cut text could name
  // another directory, or one that does not exist.
  Text parent = DirPart(Expanded(run, argument));
  Text name = NamePart(argument);
  Text path;
  Text shortPath;
  bool formsKnown = true;
  if (settings.LongNameMode) {
    formsKnown = MakeWithLongNames(run, parent, name, &path, &shortPath);
  } else {
    if (!dos.DirectoryExists(parent)) TerminateWithMessage("Parent directory does not exist");
    // The stored path is the one formed from the argument: letters as typed,
    // "." and ".." kept.
    path = JoinName(parent, name);
    if (dos.MakeDirectory(path) != kDosOk) TerminateWithMessage("Unable to create directory");
    shortPath = path;
  }

  Text cur = CurrentDirectoryText(dos, 0);
  if (!formsKnown || !Recordable(settings, path, shortPath)) DatabaseNotUpdated(run);
  Text driveSaved;
  DosCode failure = kDosOk;
  if (!run.drives.DriveIsEligible(path[0], &driveSaved, &failure)) {
    if (failure != kDosOk) {
      RestoreDirectory(dos, cur);
      TerminateWithMessage(platform::UnableToReadLine(Text(1, path[0]) + ":\\", failure));
    }
    // A drive that was made current but whose root could not be entered is
    // left behind by the test; the drive that was current is made so again.
    RestoreDirectory(dos, cur);
    DatabaseNotUpdated(run);
  }
  RestoreDirectory(dos, driveSaved);
  if (cur != driveSaved) RestoreDirectory(dos, cur);

  run.console.WriteLine("");
  run.console.Write("Updating database");
  Database& database = run.database;
  DatabaseLock writer = database.LockForWriting();
  DatabaseLock change = database.BeginChange();
  database.StartStore();
  database.OpenDatabase();
  database.KeepSearchFileInStep();
  // A directory already recorded (made before, removed outside ZEV) stays
  // as it is: the database holds it either way.
  (void)database.AddDirectory(RecordOf(path, shortPath));
  database.CloseDatabase();
  database.FinishSearchFileInStep();
  database.StopStore();
  run.console.WriteLine("");
  TerminateWithMessage("");
}

void RemoveDirectoryCommand(TreeRun& run) {
  const Settings& settings = run.settings;
  platform::DosServices& dos = run.dos;
  const Text& argument = settings.RdArgument;
  // No directory is removed for a database that is not there.
  run.database.HoldDatabaseDirectory();

  Text path;
  Text shortPath;
  if (settings.LongNameMode) {
    if (dos.LongPathName(true, argument, &path) != kDosOk ||
        dos.ShortPathName(true, path, &shortPath) != kDosOk) {
      TerminateWithMessage("Directory does not exist");
    }
  } else {
    path = UpperSingleByteText(Expanded(run, argument), settings.CaseMap);
    shortPath = path;
    if (!dos.DirectoryExists(path)) TerminateWithMessage("Directory does not exist");
  }

  DosCode removed =
      settings.LongNameMode ? dos.LongRemoveDirectory(path) : dos.RemoveDirectory(path);
  if (removed != kDosOk) TerminateWithMessage("Unable to remove directory");

  run.console.WriteLine("");
  run.console.Write("Updating database");
  Database& database = run.database;
  DatabaseLock writer = database.LockForWriting();
  DatabaseLock change = database.BeginChange();
  database.StartStore();
  database.OpenDatabase();
  database.KeepSearchFileInStep();
  // Forms that do not fit a record were never recorded.
  bool deleted =
      Recordable(settings, path, shortPath) && database.DeleteDirectory(RecordOf(path, shortPath));
  if (!deleted) run.console.Write(" - not found in database");
  run.console.WriteLine("");
  database.CloseDatabase();
  database.FinishSearchFileInStep();
  database.StopStore();
  // Its use entry goes with it (silent, as every use of the use file).
  ForgetPath(dos, settings, path);
  TerminateWithMessage("");
}

}  // namespace zev
