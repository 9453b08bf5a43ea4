#include "platform/dos/skip_list.h"

#include <gtest/gtest.h>

namespace zev::platform {
namespace {

TEST(SkipListTest, PatternsMatchTheNameTheWholePathOrTheLastComponents) {
  struct Case {
    const char* value;
    const char* path;
    bool skipped;
  } cases[] = {
      // Without '/': the directory's name, case-sensitive.
      {".git;node_modules", "/home/u/proj/.git", true},
      {".git;node_modules", "/home/u/proj/node_modules", true},
      {".git;node_modules", "/home/u/proj/.github", false},
      {".git;node_modules", "/home/u/.git/objects", false},  // below is not walked anyway
      {"node_modules", "/home/u/Node_Modules", false},
      {"*.tmp", "/x/a.tmp", true},
      {"?ache", "/x/cache", true},
      {"[cC]ache", "/x/Cache", true},
      // A leading '/': the whole host path; '*' crosses '/'.
      {"/x/tmp/*", "/x/tmp/a", true},
      {"/x/tmp/*", "/x/tmp/a/b", true},
      {"/x/tmp/*", "/x/tmp", false},
      {"/x/tmp/", "/x/tmp", true},  // a trailing '/' is dropped
      {"/home/*/.cache", "/home/u/.cache", true},
      {"/home/*/.cache", "/home/u/v/.cache", true},
      {"/home/*/.cache", "/srv/home/u/.cache", false},
      // Other patterns with '/': as many last components as the pattern has.
      {"build/tmp", "/src/p/build/tmp", true},
      {"build/tmp", "/src/p/rebuild/tmp", false},
      {"build/tmp", "/build/tmp", true},
      {"build/tmp", "/tmp", false},
      {"a/*/c", "/r/a/b/c", true},
      {"build/tmp/", "/p/build/tmp", true},
      // Empty entries and an empty value skip nothing.
      {";;", "/x", false},
      {"", "/x", false},
      {";b;", "/a/b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkipList(c.value).Skips(c.path), c.skipped) << c.value << " " << c.path;
  }
}

TEST(SkipListTest, OnDriveLetterPathsPatternsAreWindowsPathsMatchedCaseBlind) {
  struct Case {
    const char* value;
    const char* path;  // a host path of the Win32 backend
    bool skipped;
  } cases[] = {
      // The name, in any case.
      {".git;node_modules", "C:/u/proj/.git", true},
      {".git;node_modules", "C:/u/proj/.GIT", true},
      {"node_modules", "D:/p/Node_Modules", true},
      {".git", "C:/u/.github", false},
      {"*.TMP", "C:/x/a.tmp", true},
      {"[c]ache", "C:/x/CACHE", true},
      // A drive letter and colon, or "\\": the whole path, in any case; '*'
      // crosses '\'.
      {"C:\\Windows", "C:/Windows", true},
      {"c:\\windows", "C:/WINDOWS", true},
      {"C:\\Windows", "D:/Windows", false},
      {"C:\\Windows\\*", "C:/Windows/System32/drivers", true},
      {"C:\\Windows\\*", "C:/Windows", false},
      {"C:\\Windows\\", "C:/Windows", true},  // a trailing '\' is dropped
      {"?:\\$Recycle.Bin", "E:/$RECYCLE.BIN", true},
      {"C:\\Users\\*\\AppData", "C:/Users/me/AppData", true},
      {"\\\\nas\\*", "//nas/share/dir", true},
      {"\\\\nas\\*", "//other/share/dir", false},
      // A single leading '\': the path after its drive, on any drive.
      {"\\Windows\\Temp", "C:/Windows/Temp", true},
      {"\\Windows\\Temp", "D:/Windows/temp", true},
      {"\\Windows\\Temp", "C:/x/Windows/Temp", false},
      {"\\Windows\\Temp", "//nas/share/Windows/Temp", false},
      // Other patterns with '\' (or '/', read as '\'): the last components.
      {"build\\tmp", "C:/src/p/Build/TMP", true},
      {"build/tmp", "C:/src/p/build/tmp", true},
      {"build\\tmp", "C:/src/p/rebuild/tmp", false},
      {"build\\tmp", "C:/build/tmp", true},
      {"x\\build", "C:/build", false},  // the drive is no component
      // '\' is a separator, never an escape; '/' in a path never matches.
      {"a\\*", "C:/r/a/b", true},
      {"a\\[b]", "C:/r/a/b", true},
      // Empty entries skip nothing.
      {";;", "C:/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkipList(c.value, true).Skips(c.path), c.skipped) << c.value << " " << c.path;
  }
}

TEST(SkipListTest, TheUnsetListOfEachKindOfHost) {
  struct Case {
    const char* path;
    bool posixSkipped;
    bool windowsSkipped;
  } cases[] = {
      {"/home/u/p/.git", true, true}, {"C:/u/p/.Hg", false, true}, {"C:/u/p/.svn", true, true},
      {"/u/.bzr", true, true},        {"/tmp", true, false},       {"/var/spool", true, false},
      {"C:/Temp", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkipList::OfVariable(false, "", false).Skips(c.path), c.posixSkipped) << c.path;
    EXPECT_EQ(SkipList::OfVariable(false, "", true).Skips(c.path), c.windowsSkipped) << c.path;
    // Set and empty: nothing, on either.
    EXPECT_TRUE(SkipList::OfVariable(true, "", false).Empty());
    EXPECT_TRUE(SkipList::OfVariable(true, "", true).Empty());
  }
}

TEST(SkipListTest, AnEmptyValueIsAnEmptyList) {
  EXPECT_TRUE(SkipList("").Empty());
  EXPECT_TRUE(SkipList(";").Empty());
  EXPECT_FALSE(SkipList(".git").Empty());
}

}  // namespace
}  // namespace zev::platform
