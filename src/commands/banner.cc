/*
 * Builds the banner's lines afresh on each call and writes them to the console.
 */
#include "commands/banner.h"

#include "core/version.h"

namespace zev {

std::vector<Text> BannerLines() {
  Text notice = "(c) ZEV contributors";
  notice.resize(kBannerWidth, ' ');
  // Only a four-character version fills 79 columns here (7 + 4 + 68); nothing pads this line.
  return {
      "",
      Text("ZEV V  ") + kVersionText +
          "     Change Directory Enhancement for Microsoft Windows/95 DOS-boxes",
      notice,
      Text(kBannerWidth, '-'),
  };
}

void ShowBanner(platform::Console& console) { console.WriteLines(BannerLines()); }

}  // namespace zev
