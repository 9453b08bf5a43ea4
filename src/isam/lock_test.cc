// Exclusive opening on the host: while one process holds the database, a
// second process gets 10140 from OpenFileblock and CreateFileblock and changes
// nothing; the hold is not inherited by child processes. The second process
// is this test binary run again with one test selected (LockChild), which
// reports the error number it met in a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "isam/errors.h"
#include "isam/store.h"
#include "isam/store_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::isam {
namespace {

namespace fs = std::filesystem;

// A directory on the disk under the build directory, removed afterwards.
class DiskDirectory {
 public:
  DiskDirectory() {
    const char* buildDir = std::getenv("ZEV_BUILD_DIR");
    fs::path base = buildDir != nullptr ? fs::path(buildDir) : fs::current_path();
    base /= "isam_test_trees";
    fs::create_directories(base);
    std::random_device random;
    do {
      path_ = base / ("lock" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~DiskDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Text Path(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Runs this binary's LockChild test against `base` with `action`; returns
// the error number the child met (-1 when it reported nothing).
int RunChild(const Text& base, const char* action, const Text& resultFile) {
  fs::remove(resultFile);
  Text self = fs::read_symlink("/proc/self/exe").string();
  Text command = "ZEV_LOCK_CHILD_BASE='" + base + "' ZEV_LOCK_CHILD_ACTION=" + action +
                 " ZEV_LOCK_CHILD_RESULT='" + resultFile + "' '" + self +
                 "' --gtest_filter=LockChild.* >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(resultFile);
  int number = -1;
  in >> number;
  return number;
}

TEST(LockChild, ActsForTheParentProcess) {
  const char* base = std::getenv("ZEV_LOCK_CHILD_BASE");
  const char* action = std::getenv("ZEV_LOCK_CHILD_ACTION");
  const char* result = std::getenv("ZEV_LOCK_CHILD_RESULT");
  if (base == nullptr || action == nullptr || result == nullptr) {
    GTEST_SKIP() << "runs only as the second process of LockTest";
  }
  platform::PosixHost host;
  Store store(host);
  store.InitStore(kMinimumCacheRequest);
  FileblockHandle fb;
  if (Text(action) == "open") {
    store.OpenFileblock(&fb, base);
    if (store.Status().Ok) store.CloseFileblock(&fb);
  } else {
    store.CreateFileblock(base, kRecordLength, 2, ProgramKeys());
  }
  std::ofstream(result) << store.Status().ErrorNumber;
}

TEST(LockTest, SecondProcessGets10140WhileTheFirstHoldsTheFiles) {
  DiskDirectory dir;
  Text base = dir.Path("ZEV");
  Text result = dir.Path("child.result");
  platform::PosixHost host;
  Store store(host);
  store.InitStore(kMinimumCacheRequest);
  store.CreateFileblock(base, kRecordLength, 2, ProgramKeys());
  ASSERT_TRUE(store.Status().Ok);
  FileblockHandle fb;
  store.OpenFileblock(&fb, base);
  ASSERT_TRUE(store.Status().Ok);
  RecordRef ref = 0;
  store.AddRecord(fb, &ref, MakeRecord("held"));
  store.AddKey(fb, 1, ref, "C:\\HELD");

  EXPECT_EQ(RunChild(base, "open", result), kErrAccess);
  EXPECT_EQ(RunChild(base, "create", result), kErrAccess);
  // The refused creation deleted and wrote nothing: the holder closes cleanly.
  store.CloseFileblock(&fb);
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  EXPECT_EQ(RunChild(base, "open", result), 0);
  store.OpenFileblock(&fb, base);
  RecordRef found = 0;
  store.FindKey(fb, 1, &found, "C:\\HELD");
  EXPECT_TRUE(store.Status().Ok);
  EXPECT_EQ(found, ref);
  store.CloseFileblock(&fb);
}

TEST(LockTest, HoldIsNotInheritedByChildProcesses) {
  DiskDirectory dir;
  Text base = dir.Path("ZEV");
  Text result = dir.Path("child.result");
  platform::PosixHost host;
  Store store(host);
  store.InitStore(kMinimumCacheRequest);
  store.CreateFileblock(base, kRecordLength, 2, ProgramKeys());
  FileblockHandle fb;
  store.OpenFileblock(&fb, base);
  ASSERT_TRUE(store.Status().Ok);
  // A child started while the files are open outlives the close; had it
  // inherited the descriptors, it would still hold the lock.
  ASSERT_EQ(std::system("sleep 3 >/dev/null 2>&1 &"), 0);
  store.CloseFileblock(&fb);
  ASSERT_TRUE(store.Status().Ok);
  EXPECT_EQ(RunChild(base, "open", result), 0);
}

}  // namespace
}  // namespace zev::isam
