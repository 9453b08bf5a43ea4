// The hand-off writer on the real file system: symbolic links, FIFOs,
// non-empty files and files of another user get nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/dos/handoff.h"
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

// Opens the file as a run's start does and writes into it at once.
HandOffOutcome OpenAndWrite(PosixHost& host, const Text& path, std::string_view bytes) {
  std::unique_ptr<HandOffFile> file;
  HandOffOutcome outcome = host.OpenHandOffFile(path, &file);
  if (outcome != HandOffOutcome::kWritten) return outcome;
  return file->Write(bytes);
}

// Sets an environment variable for one test and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const Text& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<Text> old_;
};

// Changes the process's directory for one test and changes back.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const Text& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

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
    EXPECT_EQ(OpenAndWrite(host, tree.Path(c.name), "/a\nb"), c.outcome) << c.name;
  }
  EXPECT_EQ(Read(tree.Path("empty")), "/a\nb");
  EXPECT_EQ(Read(tree.Path("full")), "/etc");
  EXPECT_EQ(Read(tree.Path("target")), "") << "the link's target is untouched";
  if (root) {
    EXPECT_EQ(Read(tree.Path("theirs")), "");
  }
  // The writer itself reports on standard error and leaves the file alone.
  ScopedEnv env("ZEVCWD", tree.Path("full"));
  HandOff handOff(host);
  EXPECT_FALSE(handOff.Write("/x"));
  EXPECT_EQ(Read(tree.Path("full")), "/etc");
}

TEST(HandOffPosixTest, TheFileIsTheOneNamedWhenTheRunStarted) {
  TempTree tree;
  PosixHost host;
  tree.MakeDirectory("start");
  tree.MakeDirectory("elsewhere");
  tree.WriteFile("start/cwd", "");
  tree.WriteFile("elsewhere/cwd", "");
  tree.WriteFile("victim", "");
  ScopedEnv env("ZEVCWD", "cwd");
  std::optional<HandOff> handOff;
  {
    ScopedDirectory in(tree.Path("start"));
    handOff.emplace(host);
  }
  // The run changes directories, and the name is swapped for a link.
  ScopedDirectory in(tree.Path("elsewhere"));
  std::filesystem::rename(tree.Path("start/cwd"), tree.Path("start/old"));
  std::filesystem::create_symlink(tree.Path("victim"), tree.Path("start/cwd"));
  EXPECT_TRUE(handOff->Write("/new/dir"));
  EXPECT_EQ(Read(tree.Path("start/old")), "/new/dir") << "the file opened at start";
  EXPECT_EQ(Read(tree.Path("elsewhere/cwd")), "") << "relative to the start directory";
  EXPECT_EQ(Read(tree.Path("victim")), "");
}

TEST(HandOffPosixTest, AFileWrittenSinceTheStartGetsNothing) {
  TempTree tree;
  PosixHost host;
  tree.WriteFile("cwd", "");
  ScopedEnv env("ZEVCWD", tree.Path("cwd"));
  HandOff handOff(host);
  tree.WriteFile("cwd", "/etc");
  EXPECT_FALSE(handOff.Write("/x"));
  EXPECT_EQ(Read(tree.Path("cwd")), "/etc");
}

}  // namespace
}  // namespace zev::platform
