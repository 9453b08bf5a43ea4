// The hand-off writer on the real file system: symbolic links, FIFOs,
// non-empty files and files of another user get nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/handoff.h"
#include "platform/host_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::platform {
namespace {

Text Read(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(HandOffPosixTest, OnlyAnEmptyOwnedRegularFileGetsTheDirectory) {
  TempTree tree;
  PosixHost host;
  tree.WriteFile("empty", "");
  tree.WriteFile("full", "/etc");
  tree.WriteFile("target", "");
  std::filesystem::create_symlink(tree.Path("target"), tree.Path("link"));
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  tree.WriteFile("theirs", "");
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(tree.Path("theirs").c_str(), 4321, 4321), 0);
  }
  struct Case {
    const char* name;
    HandOffOutcome outcome;
  } cases[] = {
      {"empty", HandOffOutcome::kWritten},   {"full", HandOffOutcome::kNotEmpty},
      {"link", HandOffOutcome::kSymlink},    {"fifo", HandOffOutcome::kNotRegular},
      {"missing", HandOffOutcome::kMissing}, {"theirs", HandOffOutcome::kNotOwned},
  };
  for (const Case& c : cases) {
    // Only root can give a file to another user; others test the rest.
    if (!root && c.outcome == HandOffOutcome::kNotOwned) continue;
    EXPECT_EQ(host.WriteIntoEmptyOwnedFile(tree.Path(c.name), "/a\nb"), c.outcome) << c.name;
  }
  EXPECT_EQ(Read(tree.Path("empty")), "/a\nb");
  EXPECT_EQ(Read(tree.Path("full")), "/etc");
  EXPECT_EQ(Read(tree.Path("target")), "") << "the link's target is untouched";
  if (root) {
    EXPECT_EQ(Read(tree.Path("theirs")), "");
  }
  // The writer itself reports on standard error and leaves the file alone.
  EXPECT_FALSE(WriteHandOff(host, tree.Path("full"), "/x"));
  EXPECT_EQ(Read(tree.Path("full")), "/etc");
}

}  // namespace
}  // namespace zev::platform
