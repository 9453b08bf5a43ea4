// The child is started through /bin/sh with every word single-quoted, so no
// argument is ever interpreted; the shell only redirects the streams and
// records the exit code in a file beside the output.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace zev::e2e {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell has no escape, so each quote in the word closes the string, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word becomes '', which still
// counts as an argument.
std::string Quoted(const std::string& word) {
  std::string q = "'";
  for (char ch : word) {
    if (ch == '\'') {
      q += "'\\''";
    } else {
      q += ch;
    }
  }
  return q + "'";
}

fs::path BaseDirectory() { return fs::path(TestBuildDir()) / "e2e-fixtures"; }

std::string UniqueSuffix() {
  // The counter separates calls within one process, the random number separates test processes
  // sharing the base directory.
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  return std::to_string(device()) + "-" + std::to_string(counter++);
}

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "fixture";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in their names, which would turn one directory name into
  // nested ones.
  for (char& ch : name) {
    if (ch == '/') ch = '_';
  }
  return name;
}

}  // namespace

fs::path ZevBinary() { return TestBinary(); }

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ZevResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const fs::path& cwd) {
  const fs::path dir = BaseDirectory() / ("run-" + UniqueSuffix());
  fs::create_directories(dir);
  const fs::path out = dir / "stdout";
  const fs::path err = dir / "stderr";
  const fs::path rc = dir / "rc";

  // The program is found before the environment is emptied.
  std::string program = argv.empty() ? std::string() : argv[0];
  if (program.find('/') == std::string::npos) {
    // The substitution runs in the shell, which still has the test's PATH; env -i clears it only
    // afterwards. When the lookup finds nothing, the bare name is passed on so that env still has
    // a program to try. The double quotes keep a path with spaces one word.
    program = "\"$(command -v " + Quoted(program) + " || echo " + Quoted(program) + ")\"";
  } else {
    program = Quoted(program);
  }
  std::string command = "(";
  if (!cwd.empty()) command += "cd -- " + Quoted(cwd.string()) + " && ";
  command += "exec env -i";
  for (const std::string& entry : env) command += " " + Quoted(entry);
  command += " " + program;
  for (size_t i = 1; i < argv.size(); ++i) command += " " + Quoted(argv[i]);
  // The redirections belong to the whole subshell, so a failed cd also leaves its message and exit
  // code, and the paths are opened before that cd takes effect.
  command += ") </dev/null >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) +
             "; echo $? >" + Quoted(rc.string());

  ZevResult result;
  // This status is that of the final echo, so a program that fails still has its output read. If
  // the shell itself fails, exitCode stays -1.
  if (std::system(command.c_str()) == 0) {
    result.out = ReadWholeFile(out);
    result.err = ReadWholeFile(err);
    result.exitCode = std::atoi(ReadWholeFile(rc).c_str());
  }
  fs::remove_all(dir);
  return result;
}

ZevResult RunZev(const ZevCall& call) {
  std::vector<std::string> argv = {ZevBinary().string()};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  return RunProcess(argv, call.env, call.cwd);
}

FixtureTree::FixtureTree() {
  root_ = BaseDirectory() / (TestName() + "-" + UniqueSuffix());
  fs::create_directories(root_);
  // canonical needs an existing path, hence after the creation.
  root_ = fs::canonical(root_);
}

FixtureTree::~FixtureTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path FixtureTree::MakeDirs(const std::string& relative) const {
  const fs::path path = root_ / relative;
  fs::create_directories(path);
  return path;
}

fs::path FixtureTree::MakeFile(const std::string& relative, const std::string& contents) const {
  const fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the contents are written before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::vector<std::string> WithEntries(std::vector<std::string> base,
                                     const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    // The name keeps its '=', so a change to A= leaves AB=1 alone.
    const std::string name = change.substr(0, change.find('=') + 1);
    bool replaced = false;
    for (std::string& entry : base) {
      if (entry.compare(0, name.size(), name) == 0) {
        entry = change;
        replaced = true;
      }
    }
    if (!replaced) base.push_back(change);
  }
  return base;
}

std::string MessageOutput(const std::string& message) { return "\n" + message + "\n"; }

}  // namespace zev::e2e
