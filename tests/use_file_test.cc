// The use file beside real runs: CD runs started together never leave a torn
// or half-written use file, and a use file that cannot be read or written
// (read-only, a full disk, hostile contents or kinds) changes no output and
// no exit code of CD or --list, in either order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// Whether `bytes` is a whole use file: its 24-byte header, a table of
// 32-byte entries with positive scores, then as many front-coded paths, each
// a DOS path of drive C, filling the rest exactly.
bool WholeUseFile(const std::string& bytes, std::string* why) {
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  if (bytes.size() < 24 || bytes.compare(0, 11, "zev-uses 2\n") != 0) {
    *why = "no header";
    return false;
  }
  uint64_t entries = le(12, 4);
  uint64_t pathBytes = le(16, 4);
  if (24 + 32 * entries + pathBytes != bytes.size()) {
    *why = "the sizes do not add up to the file's";
    return false;
  }
  size_t at = 24 + 32 * entries;
  std::string path;
  for (uint64_t i = 0; i < entries; ++i) {
    uint64_t bits = le(24 + 32 * i + 16, 8);
    double score;
    std::memcpy(&score, &bits, 8);
    size_t shared = static_cast<uint8_t>(bytes[at]);
    size_t rest = static_cast<uint8_t>(bytes[at + 1]);
    if (!(score > 0) || shared > path.size() || at + 2 + rest > bytes.size()) {
      *why = "entry " + std::to_string(i);
      return false;
    }
    path = path.substr(0, shared) + bytes.substr(at + 2, rest);
    at += 2 + rest;
    if (path.compare(0, 3, "C:\\") != 0) {
      *why = "path '" + path + "'";
      return false;
    }
  }
  if (at != bytes.size()) {
    *why = "bytes after the last path";
    return false;
  }
  return true;
}

class UseFileTest : public ::testing::Test {
 protected:
  UseFileTest() {
    for (int i = 0; i < 8; ++i) tree.MakeDirs("c/P/D" + std::to_string(i) + "/LIB");
    tree.MakeDirs("c/Q/LIBRARY");
    tree.MakeDirs("db");
    tree.MakeDirs("home");
  }
  fs::path C() const { return tree.Root() / "c"; }
  fs::path State() const { return tree.Root() / "state"; }
  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"ZEVDRIVES=C=" + C().string(),
                                    "ZEVDIR=" + (tree.Root() / "db").string(),
                                    "XDG_STATE_HOME=" + State().string(),
                                    "HOME=" + (tree.Root() / "home").string(),
                                    "LC_ALL=C.UTF-8",
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  ZevResult Zev(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) {
    return RunZev({args, Env(more), C()});
  }
  // The one use file of the database, or an empty path.
  fs::path UseFilePath() const {
    if (!fs::exists(State() / "zev")) return {};
    for (const auto& e : fs::directory_iterator(State() / "zev")) {
      if (e.path().filename().string().rfind("uses-", 0) == 0) return e.path();
    }
    return {};
  }
  std::vector<std::string> StateNames() const {
    std::vector<std::string> names;
    if (!fs::exists(State() / "zev")) return names;
    for (const auto& e : fs::directory_iterator(State() / "zev")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  FixtureTree tree;
};

TEST_F(UseFileTest, CdRunsStartedTogetherNeverTearTheUseFile) {
  ASSERT_EQ(Zev({"scan"}).exitCode, 0);
  for (int round = 0; round < 6; ++round) {
    std::vector<std::thread> runs;
    std::vector<ZevResult> results(8);
    for (int i = 0; i < 8; ++i) {
      runs.emplace_back([&, i] {
        results[i] = Zev({"cd", "C:\\P\\D" + std::to_string(i) + "\\LIB"});
      });
    }
    for (auto& t : runs) t.join();
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(results[i].exitCode, 0) << results[i].err;
      EXPECT_EQ(results[i].out, (C() / "P" / ("D" + std::to_string(i)) / "LIB").string() + "\n");
    }
    fs::path use = UseFilePath();
    ASSERT_FALSE(use.empty());
    std::string why;
    EXPECT_TRUE(WholeUseFile(ReadWholeFile(use), &why)) << "round " << round << ": " << why;
    // No temporary file is left behind.
    EXPECT_EQ(StateNames().size(), 1u) << ::testing::PrintToString(StateNames());
  }
}

// Each way the use file can fail: the runs print exactly what they print
// with a sound one, and end with the same exit code.
TEST_F(UseFileTest, AUseFileThatCannotBeUsedChangesNoOutputOrExitCode) {
  ASSERT_EQ(Zev({"scan"}).exitCode, 0);
  ASSERT_EQ(Zev({"cd", "LIBRARY"}).exitCode, 0);  // writes the search file and a sound use file
  fs::path use = UseFilePath();
  ASSERT_FALSE(use.empty());
  // A use file of 10,000 entries more, so that rewriting it needs more
  // bytes than a full disk lets through below: in the text layout of the
  // first versions, which is read as the binary one is (and rewritten in
  // that).
  std::string sound = "zev-uses 1\n1.000\t1700000000\tC:\\Q\\LIBRARY\n";
  for (int i = 0; i < 10000; ++i)
    sound += "0.500\t1700000000\tC:\\ELSEWHERE\\" + std::to_string(i) + "\n";
  const std::vector<std::vector<std::string>> commands = {{"cd", "LIBRARY"},
                                                          {"cd", "C:\\P\\D3\\LIB"},
                                                          {"--list", "lib"},
                                                          {"--list"},
                                                          {"cd", "nothing"}};
  auto runOne = [&](const std::vector<std::string>& args, const std::vector<std::string>& prefix,
                    const std::string& order) {
    if (prefix.empty()) return Zev(args, {order});
    std::vector<std::string> argv = prefix;
    argv.push_back(ZevBinary().string());
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Env({order}), C());
  };
  // Before each run: the state directory with the sound use file, or with
  // none (what a use file that cannot be read reads as).
  auto restore = [&](bool withFile) {
    fs::remove_all(State() / "zev");
    fs::create_directories(State() / "zev");
    if (withFile) std::ofstream(use, std::ios::binary) << sound;
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::vector<std::string> prefix;
    bool readable;  // the counts are read (only writing fails)
  };
  const std::vector<Case> cases = {
      {"garbage",
       [&] { std::ofstream(use, std::ios::binary) << "zev-uses 1\n\x01\x02\tx"; },
       {},
       false},
      {"a FIFO",
       [&] {
         fs::remove(use);
         ASSERT_EQ(mkfifo(use.c_str(), 0600), 0);
       },
       {},
       false},
      {"a directory",
       [&] {
         fs::remove(use);
         fs::create_directory(use);
       },
       {},
       false},
      {"a link to a device",
       [&] {
         fs::remove(use);
         fs::create_symlink("/dev/zero", use);
       },
       {},
       false},
      {"the state directory a file",
       [&] {
         fs::remove_all(State() / "zev");
         std::ofstream(State() / "zev") << "x";
       },
       {},
       false},
      // Every write that takes a file past 64 KiB fails, as on a full disk:
      // the output fits, the use file does not.
      {"a full disk", [&] {}, {"prlimit", "--fsize=65536"}, true},
  };
  for (const char* order : {"ZEVORDER=key", "ZEVORDER=use"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(order) + ": " + c.what);
      for (const auto& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // In key order the counts change nothing in any case.
        restore(c.readable || std::string(order) == "ZEVORDER=key");
        ZevResult expected = runOne(args, {}, order);
        restore(true);
        c.plant();
        ZevResult got = runOne(args, c.prefix, order);
        EXPECT_EQ(got.exitCode, expected.exitCode);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.err, expected.err);
        if (c.readable) {
          EXPECT_EQ(ReadWholeFile(use), sound);  // the old file whole
          EXPECT_EQ(StateNames().size(), 1u) << ::testing::PrintToString(StateNames());
        }
      }
    }
  }
  fs::remove_all(State() / "zev");
}

TEST_F(UseFileTest, AReadOnlyStateDirectoryChangesNoOutputOrExitCode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as an unprivileged user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  fs::permissions(tree.Root(), fs::perms(0755));
  fs::create_directories(State() / "zev");
  std::string own = "chown -R 65534:65534 " + tree.Root().string();
  ASSERT_EQ(std::system(own.c_str()), 0);
  auto asNobody = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = kAsNobody;
    argv.push_back(ZevBinary().string());
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Env(), C());
  };
  ASSERT_EQ(asNobody({"scan"}).exitCode, 0);
  ZevResult writable = asNobody({"cd", "LIBRARY"});
  ASSERT_EQ(writable.exitCode, 0) << writable.err;
  ASSERT_FALSE(UseFilePath().empty());
  fs::permissions(State() / "zev", fs::perms(0500));
  fs::permissions(UseFilePath(), fs::perms(0400));
  const std::string before = ReadWholeFile(UseFilePath());
  ZevResult readOnly = asNobody({"cd", "LIBRARY"});
  EXPECT_EQ(readOnly.exitCode, writable.exitCode);
  EXPECT_EQ(readOnly.out, writable.out);
  EXPECT_EQ(readOnly.err, writable.err);
  EXPECT_EQ(ReadWholeFile(UseFilePath()), before);
  fs::permissions(State() / "zev", fs::perms(0700));
}

}  // namespace
}  // namespace zev::e2e
