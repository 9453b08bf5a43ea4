// Who may read the database: the default folder is open to the user only
// however it came to exist (SCAN makes it so, also when the shell functions'
// install or anything else made it first with the umask's mode). The files
// take the umask's modes, so that a database shared through ZEVDIR stays
// readable to those it is shared with; the search file, which CD trusts, is
// never writable by others. A folder the user named in ZEVDIR, or one the
// default name only links to, keeps the mode the user gave it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 01000000;
  return st.st_mode & 07777;
}

class DatabaseFolderTest : public ::testing::Test {
 protected:
  DatabaseFolderTest() { tree.MakeDirs("c/somewhere"); }

  // SCAN under umask 0, so that only the program's own modes decide.
  ZevResult Scan(const std::vector<std::string>& env) {
    std::vector<std::string> all = {"ZEVDRIVES=C=" + (tree.Root() / "c").string(),
                                    "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    all.insert(all.end(), env.begin(), env.end());
    return RunProcess({"/bin/sh", "-c", "umask 0 && exec \"$0\" scan C", ZevBinary().string()}, all,
                      tree.Root());
  }

  // Under umask 0 the files are open to all but the search file, which is
  // never writable by others.
  void ExpectUmaskModes(const fs::path& folder) {
    for (const char* name : {"ZEV.DAT", "ZEV.IX", "ZEV.LCK", "ZEV.SRC"}) {
      ASSERT_TRUE(fs::is_regular_file(folder / name)) << name;
      EXPECT_EQ(ModeOf(folder / name), std::string(name) == "ZEV.SRC" ? 0644u : 0666u) << name;
    }
  }

  FixtureTree tree;
};

TEST_F(DatabaseFolderTest, TheDefaultFolderEndsOpenToTheUserOnlyHoweverItCameToExist) {
  const struct {
    const char* what;
    int before;  // the folder's mode before SCAN; -1: missing
  } cases[] = {
      {"missing", -1},
      {"made by an install with umask 022", 0755},
      {"open to everyone", 0777},
      {"open to the group", 0750},
      {"already private", 0700},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data = tree.Root() / ("xdg" + std::to_string(i++));
    const fs::path folder = data / "zev";
    if (c.before >= 0) {
      fs::create_directories(folder);
      ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    ZevResult r = Scan({"XDG_DATA_HOME=" + data.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ModeOf(folder), 0700u);
    ExpectUmaskModes(folder);
  }
}

TEST_F(DatabaseFolderTest, AFolderNamedInZevdirOrLinkedToKeepsItsMode) {
  // ZEVDIR names a folder of the user's choosing, shared or not.
  const fs::path shared = tree.MakeDirs("shared");
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
  ZevResult r = Scan({"ZEVDIR=" + shared.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ModeOf(shared), 0755u);
  ExpectUmaskModes(shared);

  // The default name as a link to a folder elsewhere: the folder is the
  // user's to set.
  const fs::path target = tree.MakeDirs("elsewhere");
  ASSERT_EQ(chmod(target.c_str(), 0751), 0);
  const fs::path data = tree.MakeDirs("xdg-linked");
  fs::create_directory_symlink(target, data / "zev");
  r = Scan({"XDG_DATA_HOME=" + data.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ModeOf(target), 0751u);
  ExpectUmaskModes(target);
}

}  // namespace
}  // namespace zev::e2e
