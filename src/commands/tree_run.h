// What the commands that walk or change the directory tree and keep the
// database in step with it (SCAN, MD, RD) work with.
#ifndef ZEV_COMMANDS_TREE_RUN_H_
#define ZEV_COMMANDS_TREE_RUN_H_

#include "core/settings.h"

namespace zev {

class Database;

namespace platform {
class Console;
class DosServices;
class Drives;
}  // namespace platform

// All of it is owned by the run.
struct TreeRun {
  const Settings& settings;
  platform::DosServices& dos;
  // Where the progress lines, "Updating database", "Database not updated"
  // and " - not found in database" are written.
  platform::Console& console;
  // Which drives SCAN walks and MD records on (DriveIsEligible), and the
  // facts that decide it.
  platform::Drives& drives;
  Database& database;
};

}  // namespace zev

#endif  // ZEV_COMMANDS_TREE_RUN_H_
