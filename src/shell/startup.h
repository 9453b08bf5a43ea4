// StartUp: gives every setting of the run its initial value before the
// command line is read: colours, LongNameMode, DatabaseBaseName (beside the
// program or in ZEVDIR) and the option letters of ZEVPRM. It ends the run
// for a command line DOS could not carry, an invalid ZEVDRIVES and a ZEVDIR
// that names no directory, in that order.
#ifndef ZEV_SHELL_STARTUP_H_
#define ZEV_SHELL_STARTUP_H_

#include "core/dos_limits.h"
#include "shell/run.h"

namespace zev {

// The longest ZEVDIR (after host syntax is translated) that is used; a longer
// one fails as a missing directory would instead of being cut.
inline constexpr size_t kMaxZevDir = kLongPathLimit;
// ZEVPRM is read up to this many characters.
inline constexpr size_t kMaxOptionLetters = 26;

void StartUp(Run& run);

// The colour set of the pick list: the kit's defaults with this program's
// seven pairs.
ColourSet StartUpColours();

}  // namespace zev

#endif  // ZEV_SHELL_STARTUP_H_
