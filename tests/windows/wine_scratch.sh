# shellcheck shell=bash
# Sourced by the Windows tests that run in a Wine prefix of their own (not
# the build's): exit 77 (skipped) with the reason when Wine, or mingw-w64
# where the test builds programs of its own, is not there; a scratch folder
# of their own (removed at the end, after the test's own_cleanup when it
# defines one) that holds the prefix; WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES exported; `server`, the prefix's wineserver (stopped at
# the end); fail(), which counts the failures in $failures; and wine_boot,
# which makes the prefix.
#
#   wine=WINE64; [compiler=MINGW_GCC;] source wine_scratch.sh NAME [PARENT]
#
# `compiler`, when set (empty when none was found), is needed. The scratch
# folder is made in PARENT, or in $TMPDIR (/tmp unless set).
if [[ -z ${wine:-} || ! -x $wine ]]; then
  echo "SKIP: Wine (wine64) is not installed"
  exit 77
fi
if [[ -n ${compiler+set} ]] && { [[ -z $compiler ]] || ! command -v "$compiler" >/dev/null; }; then
  echo "SKIP: mingw-w64 is not installed"
  exit 77
fi
server=$(dirname "$wine")/wineserver64
[[ -x $server ]] || server=$(dirname "$wine")/wineserver
[[ -x $server ]] || server=$(command -v wineserver)
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/zev-$1.XXXXXXXXXX") || exit 1
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_scratch_end() {
  if declare -F own_cleanup >/dev/null; then own_cleanup; fi
  [[ -n $server ]] && "$server" -k 2>/dev/null
  rm -rf -- "$scratch"
}
trap wine_scratch_end EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# wine_boot [LETTER FOLDER]: makes the prefix (wineboot), without Wine's Z:
# (the host's /) so that nothing reaches the host's files, and with the
# drive LETTER: linked to FOLDER when given. The drive letters are read when
# the prefix's server starts: they are changed once the server that
# wineboot started has ended, so that the next one knows them.
wine_boot() {
  "$wine" wineboot -i >/dev/null 2>&1
  [[ -n $server ]] && "$server" -w
  rm -f -- "$WINEPREFIX/dosdevices/z:"
  if (($# == 2)); then ln -s -- "$2" "$WINEPREFIX/dosdevices/${1,,}:"; fi
}
