/*
 * Runs WindowsUserFolder over a table of values and expected folders: trailing separators, a bare
 * drive root, a share, and values without an absolute root, which must give an empty text.
 */
#include "platform/dos/user_folders.h"

#include <gtest/gtest.h>

namespace zev::platform {
namespace {

TEST(UserFoldersTest, LocalAppDataGivesItsZevFolderAsAHostPath) {
  const struct {
    const char* value;
    const char* folder;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local", "C:/Users/me/AppData/Local/zev"},
      {"C:\\Users\\me\\AppData\\Local\\", "C:/Users/me/AppData/Local/zev"},
      {"d:/profiles/me//", "d:/profiles/me/zev"},
      {"E:\\", "E:/zev"},
      {"\\\\server\\home\\me", "//server/home/me/zev"},
      // Not absolute: no folder (the program's own directory then).
      {"", ""},
      {"AppData\\Local", ""},
      {"C:AppData", ""},
      {"\\Users\\me", ""},
      {"1:\\x", ""},
  };
  // One assertion serves the whole table, so a failure prints its input value.
  for (const auto& c : cases) EXPECT_EQ(WindowsUserFolder(c.value), c.folder) << c.value;
}

}  // namespace
}  // namespace zev::platform
