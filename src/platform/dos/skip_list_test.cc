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

TEST(SkipListTest, AnEmptyValueIsAnEmptyList) {
  EXPECT_TRUE(SkipList("").Empty());
  EXPECT_TRUE(SkipList(";").Empty());
  EXPECT_FALSE(SkipList(".git").Empty());
}

}  // namespace
}  // namespace zev::platform
