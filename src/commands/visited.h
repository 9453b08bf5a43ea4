// `zev --visited`: what the shell hook runs each time the shell enters a
// directory. It records the current directory only where its drive's walk
// would record it, as CD's automatic update records a directory (the writer
// lock tried once, nothing done when another run holds it), and keeps the
// search file current. It prints nothing; the run blocks the termination
// signals from its start (Host::BlockTerminationSignals), so a terminal that
// closes while it writes cannot leave the database half-changed.
#ifndef ZEV_COMMANDS_VISITED_H_
#define ZEV_COMMANDS_VISITED_H_

#include "core/settings.h"
#include "core/text.h"
#include "database/dir_record.h"

namespace zev {

class Database;

namespace platform {
class DosServices;
class Drives;
}  // namespace platform

// What --visited works with; all of it is owned by the run.
struct VisitedRun {
  const Settings& settings;
  platform::DosServices& dos;
  platform::Drives& drives;
  Database& database;
};

// How a --visited run ended.
enum class Visit {
  kNotRecordable,  // the walk would not record the directory: nothing done
  kSkipped,        // another run holds the writer lock: nothing done
  kAdded,          // recorded now
  kPresent,        // it was in the database already
};

// Whether the walk of its drive would record the current directory of the
// current drive: it can be named, fits the record's limits, lies on a drive
// SCAN takes, and neither it nor a directory above it (below the drive's
// root) is a system directory (a mount the walk does not take, a bind
// mount, ZEVSKIP or its default): Drives::WalkSkips. `*record` := its
// record.
bool WalkWouldRecord(VisitedRun& run, DirRecord* record);

// Records the current directory as above. A missing database ends the run
// with the 9903 line, as CD's update does. When the directory is in the
// database afterwards (kAdded, kPresent) the visit is counted in the user's
// use file (database/use_counts.h), after the database's locks are let go.
// Returns what was done.
Visit RecordVisitedDirectory(VisitedRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_VISITED_H_
