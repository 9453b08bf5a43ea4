// `zev --forget PATH`: removes a directory's record and its use entry
// without touching the directory itself (a directory that is gone can be
// forgotten too). PATH is read as CD's direct change reads it.
#ifndef ZEV_COMMANDS_FORGET_H_
#define ZEV_COMMANDS_FORGET_H_

#include "core/settings.h"

namespace zev {

class Database;

namespace platform {
class Console;
class DosServices;
}  // namespace platform

struct ForgetRun {
  Settings& settings;
  platform::DosServices& dos;
  platform::Console& console;
  Database& database;
};

// Forgets the directory settings.CdTypedArgument names: an existing one by
// its full long form (its short form without long names), a missing one by
// the path made absolute. Under the writer lock (waiting up to 30 s, as MD
// and RD do); prints "Updating database" and, when the database held no
// such record, " - not found in database", as RD does. Ends with exit 0;
// a missing database with the 9903 line.
[[noreturn]] void ForgetCommand(ForgetRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_FORGET_H_
