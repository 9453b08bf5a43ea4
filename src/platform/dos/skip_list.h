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
// On a host of drive-letter paths (Windows) the patterns are written as the
// user writes paths there and matched as its file system names them:
// case-blind, '\' the separator and an ordinary byte ('/' is read as '\'),
// a trailing '\' dropped; one that begins with a drive letter and colon
// (or a pattern of one: "?:", "[CD]:") or with "\\" is matched against the
// whole path ("C:\Windows;?:\$Recycle.Bin;\\nas\*"),
// one that begins with a single '\' against the path after its drive
// ("\Windows\Temp", on any drive), any other pattern with '\' against the
// path's last whole components, one without against the name.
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

// The list of an unset ZEVSKIP on a host of drive-letter paths: the stores
// of version control (Windows keeps its temporary trees under the user's
// folders, which a user may well change to).
inline constexpr char kDriveLetterDefaultSkipList[] = ".git;.hg;.svn;.bzr";

class SkipList {
 public:
  SkipList() = default;
  // `driveLetterPaths`: the patterns and paths of Windows (see above).
  explicit SkipList(std::string_view value, bool driveLetterPaths = false);
  // The list of ZEVSKIP: its value when it is set (empty: nothing skipped),
  // the default list of the host's kind when it is not.
  static SkipList OfVariable(bool set, std::string_view value, bool driveLetterPaths = false) {
    std::string_view unset = driveLetterPaths ? kDriveLetterDefaultSkipList : kDefaultSkipList;
    return SkipList(set ? value : unset, driveLetterPaths);
  }

  bool Empty() const { return patterns_.empty(); }
  // Whether the directory at host path `hostPath` (absolute, without a
  // trailing '/': "C:/dir" or "//server/share/dir" on a host of drive-letter
  // paths) is named by one of the patterns.
  bool Skips(std::string_view hostPath) const;

 private:
  enum class Against { kName, kWholePath, kPathOnDrive, kLastComponents };
  struct Pattern {
    Text text;
    Against against;
    size_t components;  // for kLastComponents
  };
  std::vector<Pattern> patterns_;
  bool driveLetterPaths_ = false;
  // The separator of the patterns and of the paths they are matched against.
  char separator_ = '/';
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_SKIP_LIST_H_
