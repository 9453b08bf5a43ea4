// Process-wide settings of one run: what StartUp and ParseCommandLine decide
// and every command reads. Owned by the run (shell); lower layers receive it
// by reference and never reach up for it.
#ifndef ZEV_CORE_SETTINGS_H_
#define ZEV_CORE_SETTINGS_H_

#include <array>
#include <cstdint>

#include "core/text.h"

namespace zev {

enum CommandCodes : uint8_t {
  kNoCommand = 0,
  kCdCommand = 1,
  kMdCommand = 2,
  kRdCommand = 3,
  kScanCommand = 10,
  kReorgCommand = 11,
  // The Linux flags that name a command of their own (first argument only).
  kListCommand = 20,    // --list [TEXT]
  kForgetCommand = 21,  // --forget PATH
  // --visited: the shell hook's report of a directory entered.
  kVisitedCommand = 22,
  kTestCommand = 99,
};

// One colour pair of the pick list: PC text attribute bytes.
struct ColourPair {
  uint8_t colour = 0;
  uint8_t mono = 0;
};

using ColourSet = std::array<ColourPair, 31>;

struct Settings {
  uint8_t CommandCode = kNoCommand;
  Text CdArgument;
  // CD's argument as typed: trimmed and in host syntax translated like
  // CdArgument, but not upper-cased. The direct change uses it, so that of two
  // host names differing only in case the typed one is reached.
  Text CdTypedArgument;
  Text MdArgument;
  Text RdArgument;
  Text ScanDriveLetters;
  Text OptionLetters;
  bool IncludeCdromDrives = false;
  bool IncludeFloppyDrives = false;
  bool SoundAlikeMatching = false;
  bool AutoUpdate = true;
  bool LongNameMode = false;
  Text DatabaseBaseName;
  // The host directory DatabaseBaseName lies in when it is the user's data
  // directory (ZEVDIR unset): SCAN creates it when it is missing. Empty
  // otherwise.
  Text DatabaseHostDirectory;
  ColourSet PickListColours{};
  CaseMapTable CaseMap = CaseMapTable::BuiltIn();
};

}  // namespace zev

#endif  // ZEV_CORE_SETTINGS_H_
