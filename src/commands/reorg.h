// REORG: rebuilds the database files in place without walking any drive. The
// data file is rewritten without its deleted records, then the index is built
// again from the records that remain; the remedy for files refused with 10010
// and for the gaps RD leaves. Duplicates found on the way go to ZEV.MSG.
#ifndef ZEV_COMMANDS_REORG_H_
#define ZEV_COMMANDS_REORG_H_

#include "core/settings.h"

namespace zev {

class Database;

namespace platform {
class Console;
}  // namespace platform

// What REORG works with; all of it is owned by the run.
struct ReorgRun {
  const Settings& settings;
  // Where the 0xFE line for rejected keys is written.
  platform::Console& console;
  Database& database;
};

// The line printed when RebuildIndex had to write the message file.
inline constexpr char kReorgErrorsLine[] = "\xFE There were errors during REORG, see message file";

// Runs Database::RestructureDatabase and Database::RebuildIndex. Never
// returns: the empty message after success (also when keys were rejected:
// the 0xFE line is printed first), the store's error line on failure.
[[noreturn]] void ReorgCommand(ReorgRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_REORG_H_
