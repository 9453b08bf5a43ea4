#!/bin/sh
# Runs a Windows program of the build under Wine: cmake/mingw-w64-x86_64.cmake
# makes this the build's CMAKE_CROSSCOMPILING_EMULATOR. Usage:
#   wine_run.sh PREFIX WINE64 PROGRAM ARGS...
# The prefix's server is started first and kept for a minute after its last
# program ends, so that tests starting at once attach to one server instead
# of racing to start it.
prefix=$1 wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
"$server" -p60 >/dev/null 2>&1
exec "$wine" "$@"
