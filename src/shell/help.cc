#include "shell/help.h"

#include "core/termination.h"

namespace zev {

namespace {

constexpr size_t kBannerWidth = 79;

Text PaddedTo(Text s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

std::vector<Text> BannerLines() {
  return {
      "",
      "ZEV V  1.12     Change Directory Enhancement for Microsoft Windows/95 DOS-boxes",
      PaddedTo("(c) ZEV contributors", kBannerWidth),
      Text(kBannerWidth, '-'),
  };
}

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

void ShowBanner(platform::Console& console) {
  for (const Text& line : BannerLines()) console.WriteLine(line);
}

void ShowHelp(platform::Console& console) {
  ShowBanner(console);
  for (const Text& line : HelpLines()) console.WriteLine(line);
  EndRunPrinted(kExitHelp);
}

}  // namespace zev
