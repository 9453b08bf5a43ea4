// Whether the database files a run of the binary left are whole, checked two
// ways: the store's invariant check in this process and the zev-dbcheck
// program built beside the binary under test (in TestBuildDir).
#ifndef ZEV_TESTS_DATABASE_CHECK_UTIL_H_
#define ZEV_TESTS_DATABASE_CHECK_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>

namespace zev::e2e {

// The checker program of the build directory.
std::filesystem::path DbcheckBinary();

// Expects the files of `base` (the database's path without extension, such as
// .../db/ZEV) to pass both checks, with one index entry per key for every live
// record; a missing checker program is a failure. `what` names the moment in
// the failure messages. Returns the live records the invariant check counted.
int32_t ExpectDatabaseSound(const std::filesystem::path& base, const std::string& what = "");

}  // namespace zev::e2e

#endif  // ZEV_TESTS_DATABASE_CHECK_UTIL_H_
