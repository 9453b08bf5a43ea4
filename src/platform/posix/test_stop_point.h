// A fixed point for the crash and limit tests. With ZEV_TEST_STOP_AT set to
// NAME:N the process stops itself (SIGSTOP) just before the Nth of the events
// that concern a path ending in /NAME: a write to a file created or opened
// under that name, the opening of a directory of that name by SCAN's listing
// threads, or a change into one (as the walk without them makes). A test
// that waits for the stop (waitpid with WUNTRACED) then kills the run, or
// lowers its limits and lets it go on, at that very point however fast the
// run is. Unset or malformed, nothing is watched and nothing is counted.
#ifndef ZEV_PLATFORM_POSIX_TEST_STOP_POINT_H_
#define ZEV_PLATFORM_POSIX_TEST_STOP_POINT_H_

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "core/text.h"

namespace zev::platform {

class TestStopPoint {
 public:
  static TestStopPoint& Get() {
    static TestStopPoint point;
    return point;
  }

  // Whether the events of `path` (a host path) are counted.
  bool Watches(const Text& path) const {
    return at_ != 0 && path.size() >= suffix_.size() &&
           path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) == 0;
  }
  // Called before each counted event; the Nth stops the process.
  void Reached() {
    if (events_.fetch_add(1, std::memory_order_relaxed) + 1 == at_) std::raise(SIGSTOP);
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
    suffix_ = "/" + text.substr(0, colon);
    at_ = std::strtoull(text.c_str() + colon + 1, nullptr, 10);
  }

  Text suffix_;
  uint64_t at_ = 0;
  std::atomic<uint64_t> events_{0};
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_POSIX_TEST_STOP_POINT_H_
