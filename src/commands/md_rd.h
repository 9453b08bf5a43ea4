// MD and RD: make or remove one directory and keep the directory database in
// step, so that CD finds a new directory at once and no longer offers a
// removed one. The file system is changed before the database is opened, and
// a failure of the database part leaves that change done. Both commands end
// the run (RunEnded) and leave the current drive and directories as they were
// (MD in long-name mode leaves another drive's directory at the new one).
#ifndef ZEV_COMMANDS_MD_RD_H_
#define ZEV_COMMANDS_MD_RD_H_

#include "commands/tree_run.h"

namespace zev {

// Makes the directory settings.MdArgument names (the case typed, blanks
// inside kept) and, when its drive is one SCAN would walk, adds it to the
// database. Never returns: the empty message once the directory is made, a
// message when it could not be.
[[noreturn]] void MakeDirectoryCommand(TreeRun& run);

// Removes the directory settings.RdArgument names and deletes its record
// from the database, whatever drive it is on. Never returns: the empty
// message once the directory is removed, a message when it could not be.
[[noreturn]] void RemoveDirectoryCommand(TreeRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_MD_RD_H_
