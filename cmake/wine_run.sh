#!/bin/sh
# Runs a Windows program of the build under Wine: cmake/mingw-w64-x86_64.cmake
# makes this the build's CMAKE_CROSSCOMPILING_EMULATOR. Usage:
#   wine_run.sh PREFIX WINE64 PROGRAM ARGS...
# The prefix's server is started first and kept for a minute after its last
# program ends, so that tests starting at once attach to one server instead
# of racing to start it (a start raced by others can leave a program waiting
# for a minute).
prefix=$1 wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
# One start at a time (a server that is running makes it return at once,
# with status 2). The one that starts it also starts the prefix's system
# processes, with no stream of a test: they live as long as the server, and
# a test whose output they held would be waited for until they end.
start='"$1" -p60 >/dev/null 2>&1 && "$2" cmd /c exit </dev/null >/dev/null 2>&1; exit 0'
if command -v flock >/dev/null 2>&1; then
  flock -o "$prefix/.server-start" sh -c "$start" sh "$server" "$wine"
else
  sh -c "$start" sh "$server" "$wine"
fi
# Now and then (about one run in ten thousand here, more under load) Wine
# ends within a few milliseconds with status 1 and says nothing, before the
# program has started; we have not found why. No program of ours ends that
# fast under Wine (its start alone takes tens of milliseconds), so such an
# end is taken for Wine's and the program is run once more.
start_ns=$(date +%s%N)
"$wine" "$@"
status=$?
if [ "$status" -eq 1 ] && [ $(( $(date +%s%N) - start_ns )) -lt 20000000 ]; then
  exec "$wine" "$@"
fi
exit "$status"
