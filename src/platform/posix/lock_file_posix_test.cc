// The lock file between processes: a lock one process holds refuses another
// process for as long as the wait asked for, shared locks are shared, the
// locks are not inherited by a child process and go with the lock file, and
// a link or FIFO planted under the lock file's name is never opened. The
// second process is this test binary run again with one test selected
// (LockFileChild), which reports the DOS code it met in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/host_testutil.h"
#include "platform/posix/posix_host.h"

namespace zev::platform {
namespace {

namespace fs = std::filesystem;

// Runs LockFileChild on `lockPath`: it takes `byte` of `kind` waiting
// `waitMs`; returns the DOS code it met (-1 when it reported nothing).
int RunChild(const Text& lockPath, int byte, const char* kind, int waitMs, const Text& result) {
  fs::remove(result);
  Text self = fs::read_symlink("/proc/self/exe").string();
  Text command = "ZEV_LOCK_CHILD_PATH='" + lockPath +
                 "' ZEV_LOCK_CHILD_BYTE=" + std::to_string(byte) + " ZEV_LOCK_CHILD_KIND=" + kind +
                 " ZEV_LOCK_CHILD_WAIT=" + std::to_string(waitMs) + " ZEV_LOCK_CHILD_RESULT='" +
                 result + "' '" + self + "' --gtest_filter=LockFileChild.* >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(result);
  int code = -1;
  in >> code;
  return code;
}

TEST(LockFileChild, ActsForTheParentProcess) {
  const char* path = std::getenv("ZEV_LOCK_CHILD_PATH");
  const char* result = std::getenv("ZEV_LOCK_CHILD_RESULT");
  if (path == nullptr || result == nullptr) {
    GTEST_SKIP() << "runs only as the second process of LockFilePosixTest";
  }
  PosixHost host;
  std::unique_ptr<LockFile> lock;
  DosCode code = host.OpenLockFile(path, &lock);
  if (code == kDosOk) {
    LockKind kind = Text(std::getenv("ZEV_LOCK_CHILD_KIND")) == "shared" ? LockKind::kShared
                                                                         : LockKind::kExclusive;
    code = lock->Lock(static_cast<LockByte>(std::atoi(std::getenv("ZEV_LOCK_CHILD_BYTE"))), kind,
                      static_cast<uint32_t>(std::atoi(std::getenv("ZEV_LOCK_CHILD_WAIT"))));
  }
  std::ofstream(result) << code;
}

constexpr int kWriter = 0;
constexpr int kAccess = 1;

TEST(LockFilePosixTest, ALockHeldByOneProcessRefusesAnotherUntilReleased) {
  TempTree tree;
  Text path = tree.Path("ZEV.LCK");
  Text result = tree.Path("child.result");
  PosixHost host;
  std::unique_ptr<LockFile> lock;
  ASSERT_EQ(host.OpenLockFile(path, &lock), kDosOk);
  ASSERT_EQ(lock->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosOk);
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 0, result), kDosSharingViolation);
  // Waited for: refused once the wait is over, not before.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 300, result), kDosSharingViolation);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(RunChild(path, kAccess, "exclusive", 0, result), kDosOk) << "each byte on its own";

  ASSERT_EQ(lock->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  EXPECT_EQ(RunChild(path, kAccess, "shared", 0, result), kDosOk);
  EXPECT_EQ(RunChild(path, kAccess, "exclusive", 0, result), kDosSharingViolation);
  lock->Unlock(LockByte::kAccess);
  EXPECT_EQ(RunChild(path, kAccess, "exclusive", 0, result), kDosOk);

  lock->Unlock(LockByte::kWriter);
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 0, result), kDosOk);
  ASSERT_EQ(lock->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosOk);
  lock.reset();
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 0, result), kDosOk) << "closed with the file";
  EXPECT_TRUE(fs::is_regular_file(path)) << "the lock file stays";
}

TEST(LockFilePosixTest, AnotherDescriptorsCloseAndAChildProcessLeaveTheLockHeld) {
  TempTree tree;
  Text path = tree.Path("ZEV.LCK");
  Text result = tree.Path("child.result");
  PosixHost host;
  std::unique_ptr<LockFile> lock;
  ASSERT_EQ(host.OpenLockFile(path, &lock), kDosOk);
  ASSERT_EQ(lock->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosOk);
  // A process lock would go with the close of any descriptor of the file.
  int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  close(other);
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 0, result), kDosSharingViolation);
  // A child started while the lock is held outlives its release (it reads
  // a pipe until this test closes it); had it inherited the descriptor, it
  // would still hold the lock. Until its exec the forked child holds every
  // descriptor: the lock goes only once the exec has closed the write end
  // of `started`, which the test waits for.
  int pipeFds[2];
  int started[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (dup2(pipeFds[0], 0) == 0) execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[0]);
  close(started[1]);
  char byte;
  ssize_t got;
  do {
    got = read(started[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  EXPECT_EQ(got, 0);
  close(started[0]);
  lock.reset();
  EXPECT_EQ(RunChild(path, kWriter, "exclusive", 0, result), kDosOk);
  close(pipeFds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child lived to the end";
}

TEST(LockFilePosixTest, ALinkOrFifoUnderTheNameIsNeverOpened) {
  TempTree tree;
  tree.WriteFile("victim", "keep");
  ASSERT_EQ(chmod(tree.Path("victim").c_str(), 0444), 0);
  PosixHost host;
  std::unique_ptr<LockFile> lock;
  fs::create_symlink(tree.Path("victim"), tree.Path("link.LCK"));
  EXPECT_EQ(host.OpenLockFile(tree.Path("link.LCK"), &lock), kDosPathNotFound);
  fs::create_symlink(tree.Path("missing"), tree.Path("dangling.LCK"));
  EXPECT_EQ(host.OpenLockFile(tree.Path("dangling.LCK"), &lock), kDosPathNotFound);
  EXPECT_FALSE(fs::exists(tree.Path("missing"))) << "nothing created through the link";
  ASSERT_EQ(mkfifo(tree.Path("fifo.LCK").c_str(), 0666), 0);
  EXPECT_EQ(host.OpenLockFile(tree.Path("fifo.LCK"), &lock), kDosAccessDenied);
  struct stat st;
  ASSERT_EQ(stat(tree.Path("victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_size, 4);
}

}  // namespace
}  // namespace zev::platform
