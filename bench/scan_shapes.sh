#!/usr/bin/env bash
# SCAN on the tree shapes that load the listing threads differently, each
# as bench/scan_bench.sh measures it (against the floor, find and
# ZEVSCANTHREADS=0 in the same run; peak memory):
#
#   wide 25,000     216,000 directories: 8 directories of 25,000 with
#                   38-character names beside 400 npm-like chains
#   wide 100,000    216,000 directories: 2 directories of 100,000, the chains
#   npm             nested node_modules with long names (NPM_DIRS, 1,000,000)
#   realistic       200,000 directories
#
#   bench/scan_shapes.sh ZEV_BINARY [RUNS]
#
# RUNS (5) is taken for every shape but npm, which runs 3 times. Set
# BENCH_TREES to a work directory outside the repository; the trees take
# about 2 GB there (the npm one most) and stay for the next run.
set -euo pipefail
zev=$1
runs=${2:-5}
here=$(dirname "$0")
npm_dirs=${NPM_DIRS:-1000000}
BENCH_PROFILE=wide BENCH_WIDTH=25000 "$here/scan_bench.sh" "$zev" 216000 "$runs"
BENCH_PROFILE=wide BENCH_WIDTH=100000 "$here/scan_bench.sh" "$zev" 216000 "$runs"
BENCH_PROFILE=npm BENCH_STRACE=0 "$here/scan_bench.sh" "$zev" "$npm_dirs" 3
BENCH_PROFILE=realistic "$here/scan_bench.sh" "$zev" 200000 "$runs"
