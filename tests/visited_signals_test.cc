// --visited under the termination signals: a closing terminal sends SIGHUP
// (and a shell's exit SIGTERM) to the hook's detached run at any moment. The
// signal is sent at each chosen point of the run, by strace's injection on
// the entry of each system call that opens, reads, writes, locks, syncs,
// renames or closes one of the database's files (every point the run
// reaches, counted in a first run),
// and the database must never be left marked (the 10010 state): the run
// ends as it would have, and the directory is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The system calls at whose entry the signal is sent.
const char* const kPoints[] = {"openat",    "pread64",   "pwrite64", "write",     "fsync",
                               "fdatasync", "rename",    "renameat", "renameat2", "unlink",
                               "unlinkat",  "ftruncate", "fcntl",    "close"};
// The database's files: only calls on them are points (strace -P), so every
// point lies after the run's start, where the signals are blocked.
const char* const kFiles[] = {"ZEV.DAT", "ZEV.IX",  "ZEV.LCK", "ZEV.SRC",
                              "ZEV.SRN", "ZEV.SRD", "ZEV.SRE", ""};

class VisitedSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace is not installed";
    }
    // strace needs ptrace: a container may forbid it.
    ZevResult probe = RunProcess({"strace", "-o", "/dev/null", "true"}, Env(), tree.Root());
    if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    c = tree.MakeDirs("c");
    db = tree.MakeDirs("db");
    tree.MakeDirs("c/old/one");
    ZevResult scan = RunZev({{"scan"}, Env(), c});
    ASSERT_EQ(scan.exitCode, 0) << scan.out << scan.err;
    // The search file is written by the first CD and kept in step after it.
    ZevResult cd = RunZev({{"cd", "one"}, Env(), c});
    ASSERT_EQ(cd.exitCode, 0) << cd.out << cd.err;
  }

  std::vector<std::string> Env() const {
    return {"PATH=/usr/bin:/bin", "ZEVDRIVES=C=" + c.string(), "ZEVDIR=" + db.string(), "ZEVSKIP="};
  }

  // --visited in `dir` under strace, which sends `signal` at the entry of
  // the `n`th call of `point` (n = 0: nothing sent); strace's log of the
  // calls of kPoints goes to `log`.
  ZevResult Visit(const fs::path& dir, const std::string& point, int n, const std::string& signal,
                  const fs::path& log) {
    std::string calls;
    for (const char* p : kPoints) calls += std::string(calls.empty() ? "" : ",") + p;
    std::vector<std::string> argv = {"strace",     "-f", "-qq",           "-o",
                                     log.string(), "-e", "trace=" + calls};
    for (const char* file : kFiles) {
      argv.push_back("-P");
      argv.push_back(*file == '\0' ? db.string() : (db / file).string());
    }
    if (n > 0) {
      argv.push_back("-e");
      argv.push_back("inject=" + point + ":signal=" + signal + ":when=" + std::to_string(n));
    }
    argv.push_back(ZevBinary().string());
    argv.push_back("--visited");
    // LeakSanitizer cannot run under ptrace (a sanitizer build).
    std::vector<std::string> env = Env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return RunProcess(argv, env, dir);
  }

  // How often --visited makes each call of kPoints when it records a new
  // directory.
  std::map<std::string, int> CallCounts() {
    fs::path dir = tree.MakeDirs("c/count");
    fs::path log = tree.Root() / "count.log";
    ZevResult r = Visit(dir, "", 0, "", log);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int> counts;
    std::istringstream lines(ReadWholeFile(log));
    std::string line;
    while (std::getline(lines, line)) {
      // "PID name(args) = result", or without the PID under -f of one process.
      std::istringstream words(line);
      std::string first;
      words >> first;
      std::string call = first.find('(') == std::string::npos ? "" : first;
      if (call.empty()) words >> call;
      call = call.substr(0, call.find('('));
      for (const char* p : kPoints) {
        if (call == p) ++counts[p];
      }
    }
    return counts;
  }

  FixtureTree tree;
  fs::path c;
  fs::path db;
};

TEST_F(VisitedSignalsTest, SignalsAtEveryPointNeverLeaveTheDatabaseMarked) {
  std::map<std::string, int> counts = CallCounts();
  ASSERT_GT(counts["pwrite64"] + counts["write"], 0) << "no write was seen";
  int made = 0;
  for (const std::string signal : {"SIGHUP", "SIGTERM"}) {
    for (const auto& [point, count] : counts) {
      for (int n = 1; n <= count; ++n) {
        std::string name = "q" + std::to_string(++made) + "z";
        fs::path dir = tree.MakeDirs("c/new/" + name);
        std::string what = signal + " at " + point + " #" + std::to_string(n);
        ZevResult r = Visit(dir, point, n, signal, tree.Root() / "run.log");
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
        // The database opens clean, and the directory was recorded.
        ZevResult cd = RunZev({{"cd", name}, Env(), c});
        EXPECT_EQ(cd.exitCode, 0) << what << ": " << cd.out << cd.err;
        EXPECT_EQ(cd.out, dir.string() + "\n") << what;
        ASSERT_EQ((cd.out + cd.err).find("10010"), std::string::npos) << what;
      }
    }
  }
}

}  // namespace
}  // namespace zev::e2e
