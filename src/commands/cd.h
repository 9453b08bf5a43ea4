// CD: change to a directory named by part of its name. The argument is tried
// as a path first; otherwise the database is searched and CD changes to the
// one candidate, the one exact match, or the entry chosen in the pick list.
// Every way through ends the run (RunEnded); a successful change also hands
// the new directory back to the shell through the file ZEVCWD names.
#ifndef ZEV_COMMANDS_CD_H_
#define ZEV_COMMANDS_CD_H_

#include "core/settings.h"
#include "core/text.h"

namespace zev {

class Database;

namespace platform {
class Console;
class DosServices;
class HandOff;
}  // namespace platform

namespace ui {
class PickListView;
}  // namespace ui

// What CD works with; all of it is owned by the run.
struct CdRun {
  Settings& settings;
  platform::DosServices& dos;
  // Where a line beside the message is written (why the pick list could not
  // be shown).
  platform::Console& console;
  Database& database;
  // The screen the pick list is drawn on: the controlling terminal in the
  // program, an in-memory screen in tests. Asked for nothing unless the list
  // is shown.
  ui::PickListView& pickListView;
  // The file ZEVCWD names, opened when the run started.
  platform::HandOff& handOff;
};

// Runs CD with settings.CdArgument (upper-cased, for matching) and
// settings.CdTypedArgument (as typed, for the direct change; CdArgument is
// used when it is empty). Never returns: ends with the empty message after a
// change of directory, with a message otherwise.
[[noreturn]] void CdCommand(CdRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_CD_H_
