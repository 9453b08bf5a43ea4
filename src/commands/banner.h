// The banner: the program's name and version, the maker's notice and a rule,
// printed before the help text and at the start of SCAN.
#ifndef ZEV_COMMANDS_BANNER_H_
#define ZEV_COMMANDS_BANNER_H_

#include <vector>

#include "core/text.h"
#include "platform/dos/console.h"

namespace zev {

// The width of the banner's lines and of the rules.
inline constexpr size_t kBannerWidth = 79;

// The banner: an empty line, then three lines of kBannerWidth characters.
std::vector<Text> BannerLines();

// Prints the banner.
void ShowBanner(platform::Console& console);

}  // namespace zev

#endif  // ZEV_COMMANDS_BANNER_H_
