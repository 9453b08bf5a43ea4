/*
 * Forks and execs the real binary with a stop point in its environment and follows the child
 * through waitpid. The constructor returns once the child has stopped or ended; from a stop, Kill
 * ends it there, while Resume and Continue let it run on. stopped_ and resumed_ tell whether a
 * wait is still owed. Output goes to files that Ended reads back.
 */
#include "stop_point_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace zev::e2e {

namespace fs = std::filesystem;

StoppedRun::StoppedRun(const ZevCall& call, const std::string& name, uint64_t n,
                       const fs::path& scratch)
    : out_(scratch / "stopped-run.out"), err_(scratch / "stopped-run.err") {
  std::vector<std::string> argv = {ZevBinary().string()};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::vector<std::string> env = call.env;
  env.push_back("ZEV_TEST_STOP_AT=" + name + ":" + std::to_string(n));
  // These pointers alias argv and env, and are built before fork because allocating in the child
  // is not async-signal-safe.
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = call.cwd.string();
  const std::string out = out_.string(), err = err_.string();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        (!cwd.empty() && chdir(cwd.c_str()) != 0)) {
      _exit(127);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // WUNTRACED makes waitpid return on a stop too; later waits pass 0 and return only at the end.
  if (pid_ > 0) Wait(WUNTRACED);
}

StoppedRun::~StoppedRun() {
  if (stopped_) Kill();
  if (resumed_) {
    kill(pid_, SIGKILL);
    Wait(0);
  }
}

void StoppedRun::Wait(int options) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) {
    stopped_ = false;
    return;
  }
  stopped_ = WIFSTOPPED(status);
  // Death by a signal leaves exitCode_ at -1.
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
}

std::vector<int> StoppedRun::DescriptorsOn(const std::string& name) const {
  std::vector<int> fds;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    // For name ZEV.DAT, /db/ZEV.DAT is compared from index 11 - 7 - 1 = 3, so /db/xZEV.DAT does
    // not match.
    if (target.size() > name.size() &&
        target.compare(target.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  std::sort(fds.rbegin(), fds.rend());
  return fds;
}

void StoppedRun::Kill() {
  if (!stopped_) return;
  kill(pid_, SIGKILL);
  Wait(0);
}

void StoppedRun::Resume() {
  if (!stopped_) return;
  kill(pid_, SIGCONT);
  stopped_ = false;
  resumed_ = true;
}

ZevResult StoppedRun::Continue() {
  Resume();
  if (resumed_) {
    // Cleared so that the destructor does not signal a pid already reaped, which the system may
    // have reused.
    resumed_ = false;
    Wait(0);
  }
  return Ended();
}

ZevResult StoppedRun::Ended() const {
  ZevResult r;
  r.out = ReadWholeFile(out_);
  r.err = ReadWholeFile(err_);
  r.exitCode = exitCode_;
  return r;
}

}  // namespace zev::e2e
