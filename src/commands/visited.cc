#include "commands/visited.h"

#include <cstdint>

#include "database/database.h"
#include "database/dir_record.h"
#include "database/use_counts.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

namespace zev {

bool WalkWouldRecord(VisitedRun& run, DirRecord* record) {
  platform::DosServices& dos = run.dos;
  // The whole text: a cut one would name another directory. One that names
  // nothing (X:\:, a directory gone or not nameable) is not found.
  Text shortForm = dos.GetCurrentDirectory(0, SIZE_MAX);
  if (shortForm.size() < 3 || !dos.DirectoryExists(shortForm)) return false;
  Text longForm = shortForm;
  if (run.settings.LongNameMode) {
    if (dos.LongPathName(true, shortForm, &longForm) != platform::kDosOk) return false;
    if (!FitsRecordLimits(longForm)) return false;
  } else if (shortForm.size() > kMaxShortPath || PathDepth(shortForm) > kMaxRecordedDepth) {
    return false;
  }

  // The drive SCAN would take, and neither the directory nor one above it
  // a system directory (the walk never enters one, so nothing below one is
  // recorded either).
  if (run.drives.WalkSkips(dos.CurrentHostDirectory())) return false;
  record->LongPath = longForm;
  record->ShortPath = RecordShortPath(shortForm);
  return true;
}

namespace {

// The record of the visit, with the database's locks held only while it is
// looked for and added.
Visit RecordDirectory(VisitedRun& run, DirRecord* record) {
  DirRecord& r = *record;
  if (!WalkWouldRecord(run, &r)) return Visit::kNotRecordable;
  Database& database = run.database;
  // Most directories entered are recorded already: that is found by a
  // reader, which leaves the files (and the search file) as they are.
  {
    DatabaseLock reading = database.BeginReading();
    database.StartStore();
    database.OpenDatabaseForReading();
    bool present = database.HasDirectory(r);
    database.CloseDatabase();
    database.StopStore();
    if (present) return Visit::kPresent;
  }
  // As CD's automatic update: not worth a wait.
  DatabaseLock writer = database.TryLockForWriting();
  if (!writer) return Visit::kSkipped;
  DatabaseLock change = database.TryBeginChange();
  if (!change) return Visit::kSkipped;
  database.StartStore();
  database.OpenDatabase();
  database.KeepSearchFileInStep();
  bool added = database.AddDirectory(r);
  database.CloseDatabase();
  database.FinishSearchFileInStep();
  database.StopStore();
  return added ? Visit::kAdded : Visit::kPresent;
}

}  // namespace

Visit RecordVisitedDirectory(VisitedRun& run) {
  DirRecord r;
  Visit v = RecordDirectory(run, &r);
  // The visit counts when the directory is in the database: the use file
  // holds only directories CD can offer.
  if (v == Visit::kAdded || v == Visit::kPresent) RecordVisit(run.dos, run.settings, r.LongPath);
  return v;
}

}  // namespace zev
