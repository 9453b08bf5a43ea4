#!/usr/bin/env bash
# Start-up of zev: `zev /?` (the help text, no database, no drive) against
# /bin/true in the same run, both started directly, warm cache; and the
# shared libraries the loader maps for zev. Several binaries (a build before
# and after a change) are timed in the same run, each against /bin/true.
#
#   bench/startup_bench.sh [-r RUNS] ZEV_BINARY [ZEV_BINARY ...]
#
# RUNS is 1000.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

runs=1000
if [ "${1:-}" = "-r" ]; then
  runs=$2
  shift 2
fi
print_machine
binaries=()
for z in "$@"; do binaries+=("$(realpath "$z")"); done
args=(true /bin/true)
for i in "${!binaries[@]}"; do
  args+=("help$i" "${binaries[$i]} /?")
done
cd /
hf "${args[@]}" -- --warmup 50 --runs "$runs" -i
line "/bin/true" true true "baseline"
for i in "${!binaries[@]}"; do
  echo "# ${binaries[$i]}: $(ldd "${binaries[$i]}" | awk '$1 !~ /vdso/ {sub(/\.so.*/, "", $1); sub(/.*\//, "", $1); print $1}' | sort | tr '\n' ' ')"
  line "zev /?" "help$i" true
done
