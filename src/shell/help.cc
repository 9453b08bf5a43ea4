#include "shell/help.h"

#include "core/termination.h"

namespace zev {

std::vector<Text> HelpLines() {
  return {
      "Help for ZEV",
      "------------",
      "Format : ZEV [option] {parameters}",
      "",
      "Where  : [options] = CD or CHDIR {(partial) directory name}",
      "                     MD or MKDIR [directory name]          ",
      "                     RD or RMDIR [directory name]          ",
      "",
      "                     REORG                                 ",
      "",
      "                     SCAN {/CDROM} {/FLOPPY} [driveletters]",
      "",
      "Where  :             CDROM  forces to include CDROM drives ",
      "                     FLOPPY forces to include floppy drives",
      Text(kBannerWidth, '-'),
  };
}

void ShowHelp(platform::Console& console) {
  ShowBanner(console);
  for (const Text& line : HelpLines()) console.WriteLine(line);
  EndRunPrinted(kExitHelp);
}

}  // namespace zev
