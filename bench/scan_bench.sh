#!/usr/bin/env bash
# Whole-program benchmark of `zev scan` on a generated tree, against the
# floor (bench/floor_walk.c: one thread, openat and getdents64, nothing else),
# `find TREE -type d` and SCAN on one thread (ZEVSCANTHREADS=0, the
# find-first walk) over the same tree in the same run, warm cache.
# Prints the times (median and fastest of RUNS) as ratios to them, the peak
# memory of SCAN (both ways), the floor and find, the number of directories each found
# and SCAN recorded, and, with strace installed, the system calls per
# directory of SCAN and of the floor (see BENCH_STRACE below).
#
#   bench/scan_bench.sh ZEV_BINARY [DIRECTORIES [RUNS]]
#
# DIRECTORIES (200000) is the size of the tree bench/gen_tree.py makes, or
# finds already made, under $BENCH_TREES (see bench/lib.sh); RUNS is 5.
# SCAN records fewer directories than the tree holds where a path passes
# what a record holds (67 bytes of short path, 255 of long path): what lies
# below such a directory is not walked by SCAN but is by the floor and find.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
dirs=${2:-200000}
runs=${3:-5}
use_tree "$dirs"
floor=$(floor_program)
zev_env

print_machine
echo "# SCAN, $BENCH_PROFILE tree of $dirs directories: $tree"

found=$("$floor" "$tree")
find_found=$(find "$tree" -type d | wc -l)
recorded=$(cd "$tree" && "$zev" scan C | sed -n 's/.*Collected: *\([0-9]*\) unique.*/\1/p')

cd "$tree"
hf floor "$floor $tree" find "find $tree -type d" scan "env ZEVSCANTHREADS= $zev scan C" \
  scan0 "env ZEVSCANTHREADS=0 $zev scan C" -- --warmup 1 --runs "$runs"

scan_kb=$(peak_kb env ZEVSCANTHREADS= "$zev" scan C)
scan0_kb=$(peak_kb env ZEVSCANTHREADS=0 "$zev" scan C)
floor_kb=$(peak_kb "$floor" "$tree")
find_kb=$(peak_kb find "$tree" -type d)

line "floor_walk TREE" floor floor "baseline"
line "find TREE -type d" find floor
line "zev scan C" scan floor
line "zev scan C" scan find
line "zev scan C" scan scan0 "(scan0: ZEVSCANTHREADS=0)"
line "ZEVSCANTHREADS=0 zev scan C" scan0 floor
echo "directories: floor ${found}, find ${find_found}, zev scan recorded ${recorded}" \
  "($(ratio "$recorded" "$found") of the tree)"
echo "peak memory: zev scan ${scan_kb} KB, ZEVSCANTHREADS=0 ${scan0_kb} KB, floor ${floor_kb} KB," \
  "find ${find_kb} KB"

# Under strace a walk takes several times as long: counted up to 200,000
# directories unless BENCH_STRACE=1 (or never with BENCH_STRACE=0).
strace_wanted=${BENCH_STRACE:-$([ "$dirs" -le 200000 ] && echo 1 || echo 0)}
if [ "$strace_wanted" = 1 ] && command -v strace >/dev/null 2>&1; then
  calls() {
    local out
    out=$(mktemp)
    strace -f -c -o "$out" "$@" >/dev/null 2>&1 || true
    awk '$NF == "total" {print $4}' "$out"
    rm -f "$out"
  }
  scan_calls=$(calls "$zev" scan C)
  floor_calls=$(calls "$floor" "$tree")
  echo "system calls per directory walked: zev scan $(ratio "$scan_calls" "$recorded")," \
    "floor $(ratio "$floor_calls" "$found")"
fi
