// Test helpers for the platform layer: a temporary directory tree on the
// disk under the build directory (not /tmp, which may be tmpfs), removed when
// the helper goes away.
#ifndef ZEV_PLATFORM_HOST_TESTUTIL_H_
#define ZEV_PLATFORM_HOST_TESTUTIL_H_

#include <string_view>

#include "core/text.h"

namespace zev::platform {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The canonical host path of the tree's root directory.
  const Text& Root() const { return root_; }
  Text Path(std::string_view relative) const { return root_ + "/" + Text(relative); }
  void MakeDirectory(std::string_view relative) const;
  void WriteFile(std::string_view relative, std::string_view contents) const;

 private:
  Text root_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_HOST_TESTUTIL_H_
