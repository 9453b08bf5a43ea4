#!/usr/bin/env bash
# Runs the whole-program benchmarks once: start-up, then SCAN, CD and REORG on
# generated trees of each size given (20000 and 200000 unless named).
#
#   bench/run_all.sh ZEV_BINARY [DIRECTORIES ...]
#
# Environment as for bench/lib.sh (BENCH_TREES, BENCH_PROFILE, BENCH_SEED).
# The hyperfine progress goes to standard error; the figures to standard output.
set -euo pipefail
here=$(dirname "$0")
zev=$1
shift
[ $# -gt 0 ] || set -- 20000 200000
"$here/startup_bench.sh" "$zev"
for n in "$@"; do
  echo
  "$here/scan_bench.sh" "$zev" "$n"
  echo
  "$here/cd_bench.sh" "$zev" "$n"
  echo
  "$here/reorg_bench.sh" "$zev" "$n"
done
