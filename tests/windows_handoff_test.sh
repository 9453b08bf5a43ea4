#!/usr/bin/env bash
# zev.cmd with the real zev.exe under Wine's cmd.exe: after a SCAN of a
# fixture drive (F:, a dosdevices link in a prefix of the test's own, with
# Wine's Z: removed so nothing reaches the host's files), `zev cd` through
# the wrapper lands the prompt in the chosen directory, for an ASCII name,
# a name with blanks, a name the ANSI code page holds (café, written in it)
# and one it cannot hold (Ωmega, handed back in its short form), and by
# path; a CD that finds nothing leaves the prompt where it was with exit
# code 16; no hand-off file is left in %TEMP%. The database is made in
# %LOCALAPPDATA%\zev (the use counts too), in ZEVDIR when that is set, beside the program
# without LOCALAPPDATA. Beside the wrapper: ZEV_HANDOFF=utf8 (what zev.ps1
# sets) gives the path's UTF-8 bytes with no line end, and without ZEVCWD
# the path is printed, ended by CR LF. Wine runs its programs without a
# console here (GetConsoleCP is 0), so the ANSI code page (1252) is the one
# taken. Exit 77 (skipped) without mingw-w64 or Wine.
#   windows_handoff_test.sh SOURCE_DIR ZEV_EXE WINE64 MINGW_GCC
set -uo pipefail

source_dir=${1:?usage: windows_handoff_test.sh SOURCE_DIR ZEV_EXE WINE64 MINGW_GCC}
program=${2:?}
wine=${3:-}
compiler=${4:-}
# shellcheck source-path=SCRIPTDIR source=windows/wine_scratch.sh
source "$(dirname "$0")/windows/wine_scratch.sh" winhandoff

# The directory a process is in, by its long name, as UTF-8: what the
# prompt is in after the wrapper ran (cmd.exe's own `cd` prints it in a code
# page, with look-alikes for what that cannot hold).
cat >"$scratch/where.c" <<'C'
#include <windows.h>
int main(void) {
  wchar_t cwd[1024], full[1024];
  char out[4096];
  DWORD n = GetCurrentDirectoryW(1024, cwd);
  if (n == 0 || n >= 1024) return 1;
  n = GetLongPathNameW(cwd, full, 1024);
  if (n == 0 || n >= 1024) return 1;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, full, -1, out, sizeof out, NULL, NULL);
  if (bytes <= 0) return 1;
  DWORD put;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, (DWORD)bytes - 1, &put, NULL);
  return 0;
}
C
"$compiler" -O1 -o "$scratch/where.exe" "$scratch/where.c" || exit 1
cafe=$'caf\xc3\xa9'
omega=$'\xce\xa9mega'
fixture=$scratch/fixture
mkdir -p "$fixture/work/src" "$fixture/dir with blanks" "$fixture/$cafe" "$fixture/$omega"
wine_boot F "$fixture"
c=$WINEPREFIX/drive_c
mkdir -p "$c/zev/bin" "$c/start"
cp -- "$source_dir/shell-integration/windows/zev.cmd" "$c/zev/zev.cmd"
cp -- "$program" "$c/zev/bin/zev.exe"
cp -- "$scratch/where.exe" "$c/zev/where.exe"

# run COMMANDS: cmd.exe runs the batch text COMMANDS (lines separated by
# newlines) from C:\start; its standard output.
run() {
  { printf '@echo off\r\ncd /d C:\\start\r\n'; printf '%s\r\n' "$@"; } >"$c/run.cmd"
  "$wine" cmd /c 'C:\run.cmd' 2>/dev/null
}

run 'C:\zev\bin\zev.exe scan F >nul' 'echo %ERRORLEVEL%' >"$scratch/scan"
[[ $(tr -d '\r' <"$scratch/scan") == 0 ]] || fail "SCAN F: exit code $(cat "$scratch/scan")"
database=$(find "$c/users" -path '*/AppData/Local/zev/ZEV.DAT' | head -n1)
[[ -n $database ]] || fail "no ZEV.DAT in %LOCALAPPDATA%\\zev"
# ZEVDIR comes first; without LOCALAPPDATA the database is beside the program.
mkdir -p "$c/db"
run 'set ZEVDIR=C:\db' 'C:\zev\bin\zev.exe scan F >nul' >/dev/null
[[ -f $c/db/ZEV.DAT ]] || fail "no ZEV.DAT in ZEVDIR"
run 'set LOCALAPPDATA=' 'C:\zev\bin\zev.exe scan F >nul' >/dev/null
[[ -f $c/zev/bin/ZEV.DAT ]] || fail "no ZEV.DAT beside the program without LOCALAPPDATA"

# expect WHAT ARGUMENTS CWD STATUS [BEFORE]: zev.cmd run with ARGUMENTS
# (after the batch line BEFORE) leaves the prompt in CWD, and ends with
# STATUS (as the process's exit code: Wine's `call` does not pass a batch
# file's on, so that case is run without it).
expect() {
  local got before=${5:-rem}
  got=$(run "$before" "call C:\\zev\\zev.cmd $2 >nul 2>nul" 'C:\zev\where.exe')
  [[ $got == "$3" ]] || fail "$1: in '$got', expected '$3'"
  run "$before" "C:\\zev\\zev.cmd $2" >/dev/null
  got=$?
  [[ $got == "$4" ]] || fail "$1: exit code $got, expected $4"
}

expect "an ASCII name" 'cd src' 'F:\work\src' 0
expect "a name with blanks" 'cd blanks' 'F:\dir with blanks' 0
expect "a name in the ANSI code page" 'cd caf' "F:\\$cafe" 0
expect "a name the code page cannot hold (short form)" 'cd mega' "F:\\$omega" 0
expect "by path" 'cd F:\work' 'F:\work' 0
expect "nothing found" 'cd nosuchname' 'C:\start' 16
# A prompt that inherited ZEV_HANDOFF=utf8 (PowerShell's) still gets its
# line in its code page.
expect "ZEV_HANDOFF inherited" 'cd caf' "F:\\$cafe" 0 'set ZEV_HANDOFF=utf8'
# Each change was counted, in %LOCALAPPDATA%\zev beside the database.
uses=$(find "$(dirname "$database")" -name 'uses-*' | wc -l)
[[ $uses == 1 ]] || fail "$uses use files in %LOCALAPPDATA%\\zev, expected 1"
left=$(find "$c/users" -name 'zev-*.cwd' | wc -l)
[[ $left == 0 ]] || fail "$left hand-off files left in %TEMP%"

# What the program writes, byte for byte.
: >"$c/handoff"
run 'set ZEVCWD=C:\handoff' 'C:\zev\bin\zev.exe cd caf >nul' >/dev/null
[[ $(od -An -tx1 <"$c/handoff" | tr -d ' \n') == "463a5c636166e90d0a" ]] ||
  fail "cmd.exe's line: $(od -An -c <"$c/handoff"), expected F:\\caf in 1252, CR LF"
: >"$c/handoff"
run 'set ZEVCWD=C:\handoff' 'set ZEV_HANDOFF=utf8' 'C:\zev\bin\zev.exe cd mega >nul' >/dev/null
[[ $(cat "$c/handoff") == "F:\\$omega" ]] || fail "ZEV_HANDOFF=utf8: '$(cat "$c/handoff")'"
got=$(run 'C:\zev\bin\zev.exe cd F:\work 2>nul' | od -An -c | tr -s ' ')
[[ $got == " F : \\ w o r k \\r \\n" ]] || fail "without ZEVCWD: '$got', expected F:\\work CR LF"

if ((failures > 0)); then exit 1; fi
echo "zev.cmd with zev.exe lands in the chosen directory and keeps the exit code under Wine"
