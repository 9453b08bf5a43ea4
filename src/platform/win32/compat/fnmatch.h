// The windows build's stand-in for <fnmatch.h>, which mingw-w64 does not
// have, until the project's own matcher (shared by both builds) replaces
// the C library's: no pattern matches, so ZEVSKIP excludes nothing there.
// Only the windows build's include path holds this folder.
#ifndef ZEV_PLATFORM_WIN32_COMPAT_FNMATCH_H_
#define ZEV_PLATFORM_WIN32_COMPAT_FNMATCH_H_

#define FNM_NOMATCH 1

inline int fnmatch(const char* /*pattern*/, const char* /*text*/, int /*flags*/) {
  return FNM_NOMATCH;
}

#endif  // ZEV_PLATFORM_WIN32_COMPAT_FNMATCH_H_
