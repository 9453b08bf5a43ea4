// Running the real zev binary from end-to-end tests: a command line and an
// environment in, standard output, standard error and the exit code out; and
// fixture trees on a disk file system under the build directory (drive
// classification refuses tmpfs), removed when the test ends.
#ifndef ZEV_TESTS_E2E_UTIL_H_
#define ZEV_TESTS_E2E_UTIL_H_

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/test_locations.h"

namespace zev::e2e {

struct ZevResult {
  std::string out;
  std::string err;
  int exitCode = -1;
};

struct ZevCall {
  std::vector<std::string> args;  // after the program name, passed as they are
  // The whole environment of the child ("NAME=VALUE"); nothing else is
  // inherited, so the locale is C unless a test sets one.
  std::vector<std::string> env;
  std::filesystem::path cwd;  // empty: the test's current directory
};

// The path of the binary under test (TestBinary).
std::filesystem::path ZevBinary();

// Runs the binary once, standard input from /dev/null.
ZevResult RunZev(const ZevCall& call);

// Runs any program (`argv[0]` looked up on PATH when it holds no slash, with
// the PATH of the test), the same way.
ZevResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::filesystem::path& cwd);

// A directory of its own under the build directory (TestBuildDir),
// named after the running test, removed with everything in it on
// destruction. Its path is canonical.
class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // Creates a directory (and its parents) below the root; returns its path.
  std::filesystem::path MakeDirs(const std::string& relative) const;
  // Creates a file below the root with `contents`; returns its path.
  std::filesystem::path MakeFile(const std::string& relative, const std::string& contents) const;

 private:
  std::filesystem::path root_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// `base` with each entry of `changes` replacing the entry of the same name
// (or added): the program reads the first entry of a name.
std::vector<std::string> WithEntries(std::vector<std::string> base,
                                     const std::vector<std::string>& changes);

// The text the program prints for an ending message: an empty line, then the
// message on its own line.
std::string MessageOutput(const std::string& message);

}  // namespace zev::e2e

#endif  // ZEV_TESTS_E2E_UTIL_H_
