// The path lengths DOS fixes, which the DOS services, the store, the record
// and the commands each check: one definition, so that they cannot drift.
#ifndef ZEV_CORE_DOS_LIMITS_H_
#define ZEV_CORE_DOS_LIMITS_H_

#include <cstddef>

namespace zev {

// The longest path the DOS directory services take (a 128-byte buffer with
// its terminator); a longer one fails as a missing path and is never cut.
inline constexpr size_t kDosPathLimit = 127;
// The longest path one length-prefixed text holds: the long-name form a
// record keeps, a path the queries take, a file name the store takes.
inline constexpr size_t kLongPathLimit = 255;

}  // namespace zev

#endif  // ZEV_CORE_DOS_LIMITS_H_
