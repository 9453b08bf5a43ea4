/*
 * Makes a directory with a random name under the build directory, fills it on request, and deletes
 * it with its contents when the helper is destroyed.
 */
#include "platform/host_testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/test_locations.h"

namespace zev::platform {

namespace fs = std::filesystem;

TempTree::TempTree() {
  fs::path base = fs::path(TestBuildDir()) / "platform_test_trees";
  fs::create_directories(base);
  std::random_device random;
  for (;;) {
    fs::path candidate = base / ("t" + std::to_string(random()));
    // False when the name is already taken, so two runs never share a tree; another number is then
    // drawn.
    if (fs::create_directory(candidate)) {
      root_ = fs::canonical(candidate).string();
      break;
    }
  }
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Give back permissions taken away by a test so that everything can go.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a link and would change its target, which may lie outside the
    // tree.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

void TempTree::MakeDirectory(std::string_view relative) const {
  fs::create_directories(Path(relative));
}

void TempTree::WriteFile(std::string_view relative, std::string_view contents) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

}  // namespace zev::platform
