#include "commands/banner.h"

#include <gtest/gtest.h>

#include "core/version.h"

namespace zev {
namespace {

// The version comes from the build; the banner and the pick list's frame are
// the program's own texts, so a new version must be a deliberate change here.
TEST(BannerTest, VersionIsTheReleasedOneAndEveryLineIsFullWidth) {
  EXPECT_STREQ(kVersionText, "1.12");
  std::vector<Text> lines = BannerLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1],
            "ZEV V  1.12     Change Directory Enhancement for Microsoft Windows/95 DOS-boxes");
  EXPECT_EQ(lines[2].rfind("(c) ZEV contributors", 0), 0u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), kBannerWidth) << i;
}

}  // namespace
}  // namespace zev
