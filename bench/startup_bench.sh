#!/usr/bin/env bash
# Start-up of zev: `zev /?` (the help text, no database, no drive) against
# /bin/true in the same run, both started directly, warm cache; and the
# shared libraries the loader maps for zev.
#
#   bench/startup_bench.sh ZEV_BINARY [RUNS]
#
# RUNS is 1000.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
runs=${2:-1000}

print_machine
echo "# start-up: $zev"
cd /
hf true /bin/true help "$zev /?" -- --warmup 50 --runs "$runs" -i
line "/bin/true" true true "baseline"
line "zev /?" help true
echo "shared libraries: $(ldd "$zev" | awk '$1 !~ /vdso/ {sub(/\.so.*/, "", $1); print $1}' | sort | tr '\n' ' ')"
