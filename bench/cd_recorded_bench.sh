#!/usr/bin/env bash
# A direct `zev cd DIR` to a directory already recorded, followed by a search,
# against the search alone: the direct change's automatic update finds the
# record and changes nothing, so its close writes nothing and the search file
# stays current for the search after it. Each timed search of the second set
# runs right after a direct change (hyperfine's --prepare), so a close that
# touched ZEV.DAT would send every one of them to the key walk. Also the
# direct change itself, and whether ZEV.DAT, ZEV.IX and ZEV.SRC kept their
# bytes and times through all of it. Warm cache; medians and fastest of RUNS,
# as ratios to the search alone in the same run.
#
#   bench/cd_recorded_bench.sh ZEV_BINARY [DIRECTORIES [RUNS]]
#
# DIRECTORIES (200000) is the size of the tree bench/gen_tree.py makes, or
# finds already made, under $BENCH_TREES (see bench/lib.sh); RUNS is 20.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
dirs=${2:-200000}
runs=${3:-20}
use_tree "$dirs"

print_machine
echo "# CD after a direct change to a recorded directory, $BENCH_PROFILE tree of $dirs directories: $tree"
fresh_scan
recorded=$work/recorded.txt
recorded_paths "$recorded"
# A recorded directory some way into the tree (not its root).
target=$(awk 'NR == 1000' "$recorded")
[ -n "$target" ] || target=$(tail -n 1 "$recorded")
echo "direct change to: $target"
state() { stat -c '%n %s %y %z' "$work"/db/ZEV.DAT "$work"/db/ZEV.IX "$work"/db/ZEV.SRC 2>&1; }
cd "$tree"
before=$(state)

hf alone "$zev cd uniquename" -- --warmup 3 --runs "$runs"
hf after "$zev cd uniquename" -- --warmup 3 --runs "$runs" --prepare "$zev cd $target"
hf direct "$zev cd $target" -- --warmup 3 --runs "$runs"

line "zev cd uniquename" alone alone "baseline"
line "  the same after zev cd DIR" after alone "(search only; the direct change in --prepare)"
line "zev cd DIR (recorded)" direct alone
echo "  search after a direct change = $(ratio "${median[after]}" "${median[alone]}") x the search alone"
if [ "$(state)" = "$before" ]; then
  echo "  ZEV.DAT, ZEV.IX and ZEV.SRC kept their bytes' sizes and times through every run"
else
  echo "  CHANGED: before"
  echo "$before" | sed 's/^/    /'
  echo "  after"
  state | sed 's/^/    /'
fi
