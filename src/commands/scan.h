// SCAN: builds the directory database from scratch. It deletes the old
// database files, creates an empty database and walks every chosen drive
// depth first, adding the root and every directory below it, one progress
// line per drive and a total at the end. Every drive and directory it made
// current is current again when it ends.
#ifndef ZEV_COMMANDS_SCAN_H_
#define ZEV_COMMANDS_SCAN_H_

#include "commands/tree_run.h"

namespace zev {

// The levels of search state the walk holds: the root's and those of the
// directories down to 31 levels below it.
inline constexpr int kSearchLevels = 32;

// Runs SCAN over settings.ScanDriveLetters. Never returns: ends with the empty
// message, or with the store's error line when the database fails.
[[noreturn]] void ScanCommand(TreeRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_SCAN_H_
