// Shell patterns (`*`, `?`, bracket expressions, backslash escapes) matched
// by the program itself, with the rules of the C library's fnmatch and no
// flags, on bytes, so that ZEVSKIP means the same on every system the
// program is built for (Windows has no fnmatch). The matcher never
// backtracks more than once per text byte for each pattern byte: a pattern
// such as `*a*a*a*b` costs at most (text + 1) x (pattern + 1) comparisons.
#ifndef ZEV_CORE_SHELL_PATTERN_H_
#define ZEV_CORE_SHELL_PATTERN_H_

#include <cstdint>
#include <string_view>

namespace zev {

// How a pattern reads.
struct ShellPatternRules {
  // ASCII letters match either case (fnmatch's FNM_CASEFOLD).
  bool caseBlind = false;
  // A backslash makes the next byte literal; off, it is an ordinary byte
  // (FNM_NOESCAPE), as where `\` separates a path's components.
  bool backslashEscapes = true;
};

// fnmatch(pattern, text, 0) in the C locale: case-sensitive, `*` and `?`
// cross `/`, a leading `.` needs no special match.
inline constexpr ShellPatternRules kPosixPatternRules{false, true};
// The Windows form of ZEVSKIP: case-blind as the file system is, and `\` is
// the path separator (fnmatch's FNM_CASEFOLD | FNM_NOESCAPE).
inline constexpr ShellPatternRules kWindowsPatternRules{true, false};

// Whether `text` matches `pattern` as a whole. Both end at their first NUL
// byte, as C strings do. Bytes 128 to 255 belong to no character class and
// match only themselves (the C locale). `steps`, when not null, receives the
// number of pattern elements compared with a text byte (for tests of the
// cost bound above).
bool MatchesShellPattern(std::string_view pattern, std::string_view text,
                         ShellPatternRules rules = kPosixPatternRules, uint64_t* steps = nullptr);

}  // namespace zev

#endif  // ZEV_CORE_SHELL_PATTERN_H_
