// ZEVSKIP: the directories the user keeps out of the walk. The value is a
// ';'-separated list of shell patterns, matched with fnmatch's rules and no
// flags (core/shell_pattern.h: case-sensitive, '*' crosses '/'), each with a
// trailing '/' dropped:
//   - a pattern without '/' is matched against a directory's name
//     (".git;node_modules");
//   - one that begins with '/' against its whole host path
//     ("/var/tmp/*;/home/*/.cache");
//   - any other pattern with '/' against as many of the path's last whole
//     components as the pattern has ("build/tmp").
// Empty entries are ignored. The walk treats a matching directory as a
// system directory, so neither it nor anything below it is recorded.
#ifndef ZEV_PLATFORM_DOS_SKIP_LIST_H_
#define ZEV_PLATFORM_DOS_SKIP_LIST_H_

#include <string_view>
#include <vector>

#include "core/text.h"

namespace zev::platform {

// The list of an unset ZEVSKIP: the stores of version control and the
// temporary and spool trees of the system, which nobody changes to.
inline constexpr char kDefaultSkipList[] =
    ".git;.hg;.svn;.bzr;/tmp;/var/tmp;/var/spool;/var/lib/os-prober;/var/lib/ceph;"
    "/home/.ecryptfs;/var/lib/schroot";

class SkipList {
 public:
  SkipList() = default;
  explicit SkipList(std::string_view value);
  // The list of ZEVSKIP: its value when it is set (empty: nothing skipped),
  // kDefaultSkipList when it is not.
  static SkipList OfVariable(bool set, std::string_view value) {
    return SkipList(set ? value : std::string_view(kDefaultSkipList));
  }

  bool Empty() const { return patterns_.empty(); }
  // Whether the directory at host path `hostPath` (absolute, without a
  // trailing '/') is named by one of the patterns.
  bool Skips(std::string_view hostPath) const;

 private:
  enum class Against { kName, kWholePath, kLastComponents };
  struct Pattern {
    Text text;
    Against against;
    size_t components;  // for kLastComponents
  };
  std::vector<Pattern> patterns_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_SKIP_LIST_H_
