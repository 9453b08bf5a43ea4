// A fixed point for the crash, limit and lock tests. With ZEV_TEST_STOP_AT
// set to NAME:N the process stops itself just before the Nth of the events
// that concern a path ending in NAME after a / or a \ (the separators of the
// two backends; no Linux test names a file with a backslash in it): a write
// to a file created or opened under that name, the opening of a directory of
// that name by SCAN's listing threads, a change into one (as the walk
// without them makes), or a lock on a lock file of that name that is held by
// another run (counted once per request, before it waits). A test that waits
// for the stop then kills the run, or lowers its limits and lets it go on, at
// that very point however fast the run is. Unset or malformed, nothing is
// watched and nothing is counted.
//
// How the process stops is the backend's (StopAtTestPoint): on POSIX it
// raises SIGSTOP, and the test waits for it with waitpid(WUNTRACED); on
// Windows only the thread that reaches the point stops (SCAN's other listing
// threads go on until they need it): it signals the named event
// Local\zev-test-stopped-PID and waits for Local\zev-test-go-PID
// (tests/windows/stop_run.cc makes both before the run starts).
#ifndef ZEV_PLATFORM_TEST_STOP_POINT_H_
#define ZEV_PLATFORM_TEST_STOP_POINT_H_

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/text.h"

namespace zev::platform {

// Stops the process (or, on Windows, the calling thread) until the test lets
// it go on; defined by each backend.
void StopAtTestPoint();

class TestStopPoint {
 public:
  static TestStopPoint& Get() {
    static TestStopPoint point;
    return point;
  }

  // Whether the events of `path` (a host path) are counted.
  bool Watches(const Text& path) const {
    if (at_ == 0 || path.size() <= name_.size() ||
        path.compare(path.size() - name_.size(), name_.size(), name_) != 0) {
      return false;
    }
    const char before = path[path.size() - name_.size() - 1];
    return before == '/' || before == '\\';
  }
  // Called before each counted event; the Nth stops the process.
  void Reached() {
    if (events_.fetch_add(1, std::memory_order_relaxed) + 1 == at_) StopAtTestPoint();
  }

 private:
  TestStopPoint() {
    const char* value = std::getenv("ZEV_TEST_STOP_AT");
    if (value == nullptr) return;
    const Text text = value;
    const size_t colon = text.rfind(':');
    const size_t digits = colon == Text::npos ? 0 : text.size() - colon - 1;
    if (colon == 0 || digits == 0 || digits > 9 ||
        text.find_first_not_of("0123456789", colon + 1) != Text::npos) {
      return;
    }
    name_ = text.substr(0, colon);
    at_ = std::strtoull(text.c_str() + colon + 1, nullptr, 10);
  }

  Text name_;
  uint64_t at_ = 0;
  std::atomic<uint64_t> events_{0};
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_TEST_STOP_POINT_H_
