#!/usr/bin/env bash
# zev.cmd under Wine's cmd.exe, with a stand-in for zev.exe (built here with
# mingw-w64) that writes the directory it is given into ZEVCWD and exits with
# the status it is given: the prompt lands in the directory (blanks in its
# name too), keeps the program's exit code, stays where it was when nothing
# is written, ends with 16 when what is written is no directory, and leaves
# no hand-off file behind in %TEMP%. (Wine's cmd.exe splits a line at an &
# even inside quotes, so names with & or % are left to Windows itself.) Runs in a Wine prefix of its own
# without the Z: drive, so nothing reaches the host's files. Exit 77
# (skipped) without mingw-w64 or Wine.
#   windows_wrapper_test.sh SOURCE_DIR
set -uo pipefail

source_dir=${1:?usage: windows_wrapper_test.sh SOURCE_DIR}
compiler=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc)
wine=$(command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; })
# shellcheck source-path=SCRIPTDIR source=windows/wine_scratch.sh
source "$(dirname "$0")/windows/wine_scratch.sh" wincmd

cat >"$scratch/stand_in.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char** argv) {
  const char* file = getenv("ZEVCWD");
  if (argc < 3 || file == NULL) return 99;
  if (strcmp(argv[1], "-") != 0) {
    FILE* f = fopen(file, "wb");
    if (f == NULL) return 98;
    fprintf(f, "%s\r\n", argv[1]);
    fclose(f);
  }
  return atoi(argv[2]);
}
C
"$compiler" -O1 -o "$scratch/zev.exe" "$scratch/stand_in.c" || exit 1
# shellcheck disable=SC2119  # no fixture drive: the test needs none
wine_boot
c=$WINEPREFIX/drive_c
mkdir -p "$c/zev/bin" "$c/start" "$c/plain" "$c/dir with blanks"
cp -- "$source_dir/shell-integration/windows/zev.cmd" "$c/zev/zev.cmd"
cp -- "$scratch/zev.exe" "$c/zev/bin/zev.exe"

# where ARGUMENTS: the directory the prompt is in after zev.cmd ran from
# C:\start with the arguments (as a batch file's text), by `call`.
where() {
  printf '@echo off\r\ncd /d C:\\start\r\ncall C:\\zev\\zev.cmd %s\r\ncd\r\n' "$*" >"$c/where.cmd"
  "$wine" cmd /c 'C:\where.cmd' 2>/dev/null | tr -d '\r'
}
# status ARGUMENTS: zev.cmd's exit code, as the process's (Wine's `call`
# does not pass a batch file's exit code on, so the case is run without it).
status() {
  printf '@echo off\r\ncd /d C:\\start\r\nC:\\zev\\zev.cmd %s\r\n' "$*" >"$c/status.cmd"
  "$wine" cmd /c 'C:\status.cmd' >/dev/null 2>&1
  echo $?
}

expect() {  # expect WHAT ARGUMENTS CWD STATUS
  local got
  got=$(where "$2")
  [[ $got == "$3" ]] || fail "$1: in '$got', expected '$3'"
  got=$(status "$2")
  [[ $got == "$4" ]] || fail "$1: exit code $got, expected $4"
}

expect "a plain directory" 'C:\plain 0' 'C:\plain' 0
expect "blanks in the name, the exit code kept" '"C:\dir with blanks" 3' 'C:\dir with blanks' 3
expect "nothing written" '- 5' 'C:\start' 5
expect "no such directory" 'C:\no\such 0' 'C:\start' 16
expect "a file, not a directory" 'C:\zev\zev.cmd 0' 'C:\start' 16
left=$(find "$c/users" -name 'zev-*.cwd' | wc -l)
[[ $left == 0 ]] || fail "$left hand-off files left in %TEMP%"

if ((failures > 0)); then exit 1; fi
echo "zev.cmd changes directory and keeps the exit code under Wine's cmd.exe"
