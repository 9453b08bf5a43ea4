#include "commands/banner.h"

namespace zev {

std::vector<Text> BannerLines() {
  Text notice = "(c) ZEV contributors";
  notice.resize(kBannerWidth, ' ');
  return {
      "",
      "ZEV V  1.12     Change Directory Enhancement for Microsoft Windows/95 DOS-boxes",
      notice,
      Text(kBannerWidth, '-'),
  };
}

void ShowBanner(platform::Console& console) {
  for (const Text& line : BannerLines()) console.WriteLine(line);
}

}  // namespace zev
