// A run of the real binary stopped at a fixed point of its work: the binary
// stops itself (SIGSTOP) before the Nth event named by ZEV_TEST_STOP_AT (a
// write to a file of that name, the opening of a walked directory of that
// name), and the test, which waits for the stop, kills the run there or
// changes its limits and lets it go on. No polling and no timing: the point
// is the same in every run and in every build.
#ifndef ZEV_TESTS_STOP_POINT_UTIL_H_
#define ZEV_TESTS_STOP_POINT_UTIL_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {

class StoppedRun {
 public:
  // Starts `call` with ZEV_TEST_STOP_AT=name:n added to its environment and
  // waits until it stops there or ends. Its standard output and error go to
  // files under `scratch`.
  StoppedRun(const ZevCall& call, const std::string& name, uint64_t n,
             const std::filesystem::path& scratch);
  ~StoppedRun();  // a run still stopped is killed
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // Whether the run stopped at the point (false: it ended before, or never
  // started; Ended() then holds what it printed).
  bool Stopped() const { return stopped_; }
  pid_t Pid() const { return pid_; }
  // The descriptor numbers the stopped run holds on files whose path ends
  // in /`name`, highest first; empty when there is none.
  std::vector<int> DescriptorsOn(const std::string& name) const;
  // Kills the stopped run with SIGKILL and reaps it.
  void Kill();
  // Lets the stopped run go on and waits for its end.
  ZevResult Continue();
  // Lets the stopped run go on without waiting; Continue then waits.
  void Resume();
  // What the run printed and its exit code (-1 when killed), once ended.
  ZevResult Ended() const;

 private:
  void Wait(int options);

  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool stopped_ = false;
  bool resumed_ = false;
  int exitCode_ = -1;
};

}  // namespace zev::e2e

#endif  // ZEV_TESTS_STOP_POINT_UTIL_H_
