// MD and RD: make or remove one directory and keep the directory database in
// step, so that CD finds a new directory at once and no longer offers a
// removed one. The file system is changed before the database is opened, and
// a failure of the database part leaves that change done. Both commands end
// the run (RunEnded) and leave the current drive and directories as they were
// (MD in long-name mode leaves another drive's directory at the new one).
#ifndef ZEV_COMMANDS_MD_RD_H_
#define ZEV_COMMANDS_MD_RD_H_

#include "core/settings.h"

namespace zev {

class Database;

namespace platform {
class Console;
class DosServices;
class Drives;
}  // namespace platform

// What MD and RD work with; all of it is owned by the run.
struct MdRdRun {
  const Settings& settings;
  platform::DosServices& dos;
  // Where "Updating database", "Database not updated" and " - not found in
  // database" are written.
  platform::Console& console;
  // Whether MD's drive is one SCAN would walk (DriveIsEligible).
  platform::Drives& drives;
  Database& database;
};

// Makes the directory settings.MdArgument names (the case typed, blanks
// inside kept) and, when its drive is one SCAN would walk, adds it to the
// database. Never returns: the empty message once the directory is made, a
// message when it could not be.
[[noreturn]] void MakeDirectoryCommand(MdRdRun& run);

// Removes the directory settings.RdArgument names and deletes its record
// from the database, whatever drive it is on. Never returns: the empty
// message once the directory is removed, a message when it could not be.
[[noreturn]] void RemoveDirectoryCommand(MdRdRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_MD_RD_H_
