# Cross-builds ZEV for 64-bit Windows with Debian's mingw-w64 (the posix
# threads variant, for std::thread and std::mutex) and runs what it builds
# under Wine: cmake --preset windows. The program and the test binaries are
# linked statically (libstdc++, libgcc, winpthread), so they need no DLL
# beyond the system's. Each build directory has a Wine prefix of its own
# (<build>/wineprefix), made when the build is configured.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the C++ runtime, libgcc and the threads library go into each .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libstdc++ -static-libgcc")
# Windows 10 and later: the wide API the backend uses without guards.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")

# Wine runs the test binaries (ctest, gtest_discover_tests) in the build's
# own prefix, quietly. wine64 itself: the 64-bit loader, without the
# wrapper's search for a 32-bit one.
find_program(ZEV_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT ZEV_WINE64)
  find_program(ZEV_WINE64 NAMES wine64 wine)
endif()
if(ZEV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${CMAKE_BINARY_DIR}/wineprefix ${ZEV_WINE64})
endif()
