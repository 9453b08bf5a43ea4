#include "platform/dos/skip_list.h"

#include <algorithm>

#include "core/shell_pattern.h"

namespace zev::platform {

SkipList::SkipList(std::string_view value, bool driveLetterPaths)
    : driveLetterPaths_(driveLetterPaths), separator_(driveLetterPaths ? '\\' : '/') {
  const char sep = separator_;
  for (std::string_view entry : SplitWords(value, ";")) {
    Text text(entry);
    if (driveLetterPaths) std::replace(text.begin(), text.end(), '/', '\\');
    while (text.size() > 1 && text.back() == sep) text.pop_back();
    Pattern p{std::move(text), Against::kName, 0};
    const Text& t = p.text;
    // A drive letter and colon ("C:"), or a pattern of one ("?:", "[CD]:"):
    // a first component that ends with the colon.
    size_t firstEnd = std::min(t.find(sep), t.size());
    bool driveLetter = firstEnd >= 2 && t[firstEnd - 1] == ':';
    // An absolute path: "/..." here, "C:..." or "\\server..." on Windows.
    bool absolute = driveLetterPaths ? driveLetter || t.compare(0, 2, "\\\\") == 0 : t[0] == '/';
    if (absolute) {
      p.against = Against::kWholePath;
    } else if (driveLetterPaths && t[0] == '\\') {
      p.against = Against::kPathOnDrive;
    } else if (t.find(sep) != Text::npos) {
      p.against = Against::kLastComponents;
      p.components = static_cast<size_t>(std::count(t.begin(), t.end(), sep)) + 1;
    }
    patterns_.push_back(std::move(p));
  }
}

bool SkipList::Skips(std::string_view hostPath) const {
  // A Windows path as its user writes it: "C:\dir", "\\server\share\dir".
  Text windowsPath;
  if (driveLetterPaths_) {
    windowsPath = Text(hostPath);
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    hostPath = windowsPath;
  }
  const char sep = separator_;
  const ShellPatternRules rules = driveLetterPaths_ ? kWindowsPatternRules : kPosixPatternRules;
  for (const Pattern& p : patterns_) {
    std::string_view subject = hostPath;
    if (p.against == Against::kPathOnDrive) {
      // The path after its drive letter and colon; a share has none.
      if (hostPath.size() < 2 || hostPath[1] != ':') continue;
      subject = hostPath.substr(2);
    } else if (p.against != Against::kWholePath) {
      // The last p.components components (the name for a pattern without a
      // separator).
      size_t wanted = p.against == Against::kName ? 1 : p.components;
      size_t start = hostPath.size();
      for (size_t found = 0; found < wanted; ++found) {
        size_t slash = hostPath.rfind(sep, start == 0 ? 0 : start - 1);
        if (slash == std::string_view::npos || start == 0) {
          start = std::string_view::npos;
          break;
        }
        start = slash;
      }
      if (start == std::string_view::npos) continue;  // fewer components than the pattern
      subject = hostPath.substr(start + 1);
    }
    if (MatchesShellPattern(p.text, subject, rules)) return true;
  }
  return false;
}

}  // namespace zev::platform
