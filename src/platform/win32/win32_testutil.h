// Test helpers for the Win32 backend's tests (under Wine in the windows
// build).
#ifndef ZEV_PLATFORM_WIN32_WIN32_TESTUTIL_H_
#define ZEV_PLATFORM_WIN32_WIN32_TESTUTIL_H_

#include "core/text.h"

namespace zev::platform {

// The last component of the volume's short form of `path`, as
// GetShortPathNameW gives it.
Text ShortNameOf(const Text& path);

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_WIN32_WIN32_TESTUTIL_H_
