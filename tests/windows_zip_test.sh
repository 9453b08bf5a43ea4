#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into a folder of the build
# directory (T: in the build's Wine prefix), it holds exactly zev.cmd,
# zev.ps1, README.md and bin/zev.exe, the wrapper with CR LF line ends as
# cmd.exe reads it, and bin\zev.exe --version prints "zev <version>" (CR LF)
# under Wine.
#   windows_zip_test.sh ZIP BUILD_DIR VERSION EMULATOR...
set -uo pipefail

zip=${1:?usage: windows_zip_test.sh ZIP BUILD_DIR VERSION EMULATOR...}
build_dir=${2:?}
version=${3:?}
shift 3
unpacked=$build_dir/zip-unpacked
rm -rf -- "$unpacked"
mkdir -p -- "$unpacked" || exit 1
(cd "$unpacked" && cmake -E tar xf "$zip") || { echo "FAIL: $zip cannot be unpacked"; exit 1; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
listing=$(cd "$unpacked" && find . -type f | sort | tr '\n' ' ')
[[ $listing == "./README.md ./bin/zev.exe ./zev.cmd ./zev.ps1 " ]] || fail "the zip holds: $listing"
grep -q $'\r$' "$unpacked/zev.cmd" || fail "zev.cmd has no CR LF line ends"
got=$("$@" 'T:\zip-unpacked\bin\zev.exe' --version | od -An -c | tr -s ' \n' ' ')
expected=$(printf 'zev %s\r\n' "$version" | od -An -c | tr -s ' \n' ' ')
[[ $got == "$expected" ]] || fail "bin\\zev.exe --version printed '$got', expected '$expected'"
rm -rf -- "$unpacked"
if ((failures > 0)); then exit 1; fi
echo "the zip holds the wrapper, its PowerShell function, bin\\zev.exe and the README"
