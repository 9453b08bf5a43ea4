// `zev --list [TEXT]`: the candidates CD would offer for TEXT, for scripts
// and other tools (`cd "$(zev --list src | fzf)"`). TEXT is CD's argument
// (the same tokens, trimming and upper-casing) but never a direct change;
// without it every directory is listed. Each candidate's host path once,
// one per line, in the list's order (key order, or the ranked order with
// ZEVORDER=use), with no limit, and nothing else on standard output. It
// never shows the pick list, never writes the search file or anything else.
#ifndef ZEV_COMMANDS_LIST_H_
#define ZEV_COMMANDS_LIST_H_

#include <vector>

#include "core/settings.h"
#include "core/text.h"

namespace zev {

class Database;

namespace platform {
class DosServices;
}  // namespace platform

// The exit code of a list that found no candidate.
inline constexpr int kExitNoCandidate = 1;

struct ListRun {
  Settings& settings;
  platform::DosServices& dos;
  Database& database;
};

// The DOS paths of the candidates for settings.CdArgument (every directory
// when it is empty), each directory once, in the list's order: the path CD
// would change to (the long path in LongNameMode or for a condensed short
// path, else the short path). The database is opened and closed here; a
// missing one ends the run with the 9903 line.
std::vector<Text> ListCandidates(ListRun& run);

// Prints the host path of every candidate ListCandidates gives (a directory
// that no longer exists is left out), raw into a pipe or file, shown safely
// on a terminal. Ends with exit 0, or 1 with nothing printed when there is
// none. Messages go to standard error (the caller sends them there).
[[noreturn]] void ListCommand(ListRun& run);

}  // namespace zev

#endif  // ZEV_COMMANDS_LIST_H_
