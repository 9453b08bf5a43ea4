// The walks' reading of a directory's description over the real file
// system, with the directory swapped for a symbolic link to another one
// after it was listed: the description read is the listed directory's own,
// never the link target's, in the tree lister and in the find-first walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/tree_lister.h"
#include "platform/host_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::platform {
namespace {

namespace fs = std::filesystem;

// The POSIX host that, right after it has listed the directory `victim`,
// moves it aside and puts a symbolic link to `target` in its place: what
// another user who may write the parent can do between the listing and the
// reading of its description.
class SwappingHost : public PosixHost {
 public:
  SwappingHost(Text victim, Text target) : victim_(std::move(victim)), target_(std::move(target)) {}

  DosCode ListDirectoryAndStat(const Text& path, std::vector<HostEntry>* out,
                               HostStat* stat) override {
    DosCode code = PosixHost::ListDirectoryAndStat(path, out, stat);
    if (path == victim_) Swap();
    return code;
  }
  DosCode ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) override {
    DosCode code = PosixHost::ReadTreeDirectory(directory, out);
    if (directory.path() == victim_) Swap();
    return code;
  }
  bool Swapped() const { return swapped_.load(); }

 private:
  void Swap() {
    if (swapped_.exchange(true)) return;
    ASSERT_EQ(std::rename(victim_.c_str(), (victim_ + ".moved").c_str()), 0);
    ASSERT_EQ(symlink(target_.c_str(), victim_.c_str()), 0);
  }

  Text victim_;
  Text target_;
  std::atomic<bool> swapped_{false};
};

class SwappedDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDirectory("c/victim/below");
    tree_.MakeDirectory("c/other");
    tree_.MakeDirectory("secret");
    tree_.WriteFile("c/victim/ZEV.DES", "own description\r\n");
    tree_.WriteFile("secret/ZEV.DES", "secret description\r\n");
    saved_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_);
    unsetenv("ZEVDRIVES");
  }

  TempTree tree_;
  fs::path saved_;
};

TEST_F(SwappedDescriptionTest, TheTreeListerReadsTheListedDirectorysOwnFile) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    SwappingHost host(tree_.Path("c/victim"), tree_.Path("secret"));
    TreeListing listing;
    listing.host = &host;
    listing.hostRoot = tree_.Path("c");
    listing.threads = threads;
    listing.descriptionName = "ZEV.DES";
    int victims = 0;
    {
      TreeLister lister(std::move(listing));
      ListedDirectory dir;
      while (lister.Next(&dir)) {
        if (dir.longForm != "C:\\victim") {
          EXPECT_FALSE(dir.described) << dir.longForm;
          continue;
        }
        ++victims;
        EXPECT_TRUE(dir.described);
        EXPECT_EQ(dir.description, "own description\r\n");
      }
    }
    EXPECT_TRUE(host.Swapped());
    EXPECT_EQ(victims, 1);
    // Put back for the next round.
    ASSERT_EQ(unlink(tree_.Path("c/victim").c_str()), 0);
    ASSERT_EQ(std::rename(tree_.Path("c/victim.moved").c_str(), tree_.Path("c/victim").c_str()), 0);
  }
}

TEST_F(SwappedDescriptionTest, TheFindFirstWalkReadsTheListedDirectorysOwnFile) {
  // The steps of the walk with ZEVSCANTHREADS=0: into the directory, its
  // listing, then its description looked up from where it stands.
  SwappingHost host(tree_.Path("c/victim"), tree_.Path("secret"));
  Text drives = "C=" + tree_.Path("c");
  setenv("ZEVDRIVES", drives.c_str(), 1);
  fs::current_path(tree_.Path("c"));
  DosServices dos(host);
  ASSERT_EQ(dos.ChangeDirectory("C:\\VICTIM"), kDosOk);
  SearchState state;
  ASSERT_EQ(dos.FindFirst("*.*", kAttrHidden | kAttrDirectory, &state), kDosOk);
  ASSERT_TRUE(host.Swapped());
  Text head;
  if (dos.FileExists("ZEV.DES")) {
    EXPECT_EQ(dos.ReadFileHead("ZEV.DES", 256, &head), kDosOk);
  }
  EXPECT_EQ(head, "own description\r\n");
}

}  // namespace
}  // namespace zev::platform
