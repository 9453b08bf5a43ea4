#!/usr/bin/env bash
# Sets ZEV up on a Debian machine, installing the Debian packages it needs when
# one is missing (with sudo when not run as root).
#
#   ./setup.sh         builds the release program, installs it with its shell
#                      functions, manual page and completions under ~/.local
#                      (PREFIX overrides), then scans the default drives
#   ./setup.sh test    runs every test in the debug build, then again built with
#                      AddressSanitizer and UndefinedBehaviorSanitizer
#                      (assertions on), then checks that clang builds the
#                      program warning-free and that clang-tidy finds
#                      nothing in its sources (what CI runs)
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-install}
build_packages=(cmake ninja-build g++ libncurses-dev)
test_packages=(clang clang-tidy libgtest-dev libgmock-dev tmux zsh fish man-db dpkg-dev lintian strace g++-mingw-w64-x86-64-posix wine wine64)
case "$mode" in
  install) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ $mode == test ]]; then
  # The plain debug build first: its timing differs from the sanitizers',
  # and every test must pass in both.
  cmake --preset debug
  cmake --build --preset debug
  ctest --preset debug -j8
  cmake --preset asan-ubsan
  cmake --build --preset asan-ubsan
  ctest --preset asan-ubsan
  # Clang also sees results dropped through virtual calls, which GCC 12 does
  # not report: the program and its tools must build warning-free with it too.
  cmake -S . -B build/clang-check -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DZEV_WERROR=ON -DZEV_BUILD_TESTS=OFF
  cmake --build build/clang-check
  # The checks of .clang-tidy on the program's own sources (src/ and tools/,
  # not the tests), through that build's compile commands: every finding is
  # an error.
  run-clang-tidy -p build/clang-check -quiet "^$PWD/(src|tools)/"
  # SCAN's listing threads, the lock files and the concurrent runs under
  # ThreadSanitizer. A kernel whose address-space layout it cannot use stops
  # any program built with it at start; the step is then skipped, saying so.
  cmake --preset tsan
  cmake --build --preset tsan
  if build/tsan/src/zev_platform_test --gtest_list_tests >/dev/null 2>&1; then
    ctest --preset tsan
  else
    echo "ThreadSanitizer cannot run on this kernel: the tsan tests are skipped" >&2
  fi
  # The native Windows build (mingw-w64), its unit tests run under Wine in a
  # prefix of the build's own (no Z: drive, so no test walks this machine).
  cmake --preset windows
  cmake --build --preset windows
  ctest --preset windows -j8
  exit
fi

prefix=${PREFIX:-$HOME/.local}
cmake --preset release
cmake --build --preset release
cmake --install build/release --prefix "$prefix"
"$prefix/bin/zev" scan
echo
echo "Installed in $prefix. Add to ~/.bashrc or ~/.zshrc:"
echo "    export PATH=\"$prefix/bin:\$PATH\"; . \"$prefix/share/zev/zev.sh\""
echo "and for fish, to ~/.config/fish/config.fish:"
echo "    fish_add_path \"$prefix/bin\"; source \"$prefix/share/zev/zev.fish\""
