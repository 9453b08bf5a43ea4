#include "platform/dos/skip_list.h"

#include <algorithm>

#include "core/shell_pattern.h"

namespace zev::platform {

SkipList::SkipList(std::string_view value) {
  for (std::string_view entry : SplitWords(value, ";")) {
    while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
    Pattern p{Text(entry), Against::kName, 0};
    if (entry[0] == '/') {
      p.against = Against::kWholePath;
    } else if (entry.find('/') != std::string_view::npos) {
      p.against = Against::kLastComponents;
      p.components = static_cast<size_t>(std::count(entry.begin(), entry.end(), '/')) + 1;
    }
    patterns_.push_back(std::move(p));
  }
}

bool SkipList::Skips(std::string_view hostPath) const {
  for (const Pattern& p : patterns_) {
    std::string_view subject = hostPath;
    if (p.against != Against::kWholePath) {
      // The last p.components components (the name for a pattern without '/').
      size_t wanted = p.against == Against::kName ? 1 : p.components;
      size_t start = hostPath.size();
      for (size_t found = 0; found < wanted; ++found) {
        size_t slash = hostPath.rfind('/', start == 0 ? 0 : start - 1);
        if (slash == std::string_view::npos || start == 0) {
          start = std::string_view::npos;
          break;
        }
        start = slash;
      }
      if (start == std::string_view::npos) continue;  // fewer components than the pattern
      subject = hostPath.substr(start + 1);
    }
    if (MatchesShellPattern(p.text, subject)) return true;
  }
  return false;
}

}  // namespace zev::platform
