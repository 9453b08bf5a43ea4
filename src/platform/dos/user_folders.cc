/*
 * Turns a LOCALAPPDATA value into a host path: separators are unified first, so the tests for an
 * absolute root and the trimming need to look for '/' alone.
 */
#include "platform/dos/user_folders.h"

#include <algorithm>

namespace zev::platform {

Text WindowsUserFolder(const Text& localAppData) {
  Text path = localAppData;
  std::replace(path.begin(), path.end(), '\\', '/');
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '/';
  const bool share = path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
  if (!drive && !share) return Text();
  // The root keeps its separator.
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  // Only a drive root such as "E:/" still ends in a separator here.
  if (path.back() != '/') path += '/';
  return path + "zev";
}

}  // namespace zev::platform
