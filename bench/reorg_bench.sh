#!/usr/bin/env bash
# Whole-program benchmark of `zev reorg` on a database of a generated tree
# (made fresh by `zev scan`), against copying both database files with cp in
# the same run, warm cache; the peak memory of REORG; and the index size after
# REORG against its size after SCAN, as bytes after row 0 per directory over
# 341 (the 264 + 77 bytes one directory's two entries take in full pages).
#
#   bench/reorg_bench.sh ZEV_BINARY [DIRECTORIES [RUNS]]
#
# DIRECTORIES (200000) is the size of the tree bench/gen_tree.py makes, or
# finds already made, under $BENCH_TREES (see bench/lib.sh); RUNS is 5.
# REORG rebuilds the files in place, so every run starts from the files the
# run before it left.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
dirs=${2:-200000}
runs=${3:-5}
use_tree "$dirs"

print_machine
echo "# REORG, $BENCH_PROFILE tree of $dirs directories: $tree"
fresh_scan
dat=$work/db/ZEV.DAT ix=$work/db/ZEV.IX
records=$(($(stat -c %s "$dat") / 359 - 1))
scan_ix=$(stat -c %s "$ix")
mkdir -p "$work/copy"

cd "$tree"
hf cp "cp $dat $ix $work/copy/" reorg "$zev reorg" -- --warmup 1 --runs "$runs"
reorg_kb=$(peak_kb "$zev" reorg)
cp_kb=$(peak_kb cp "$dat" "$ix" "$work/copy/")
reorg_ix=$(stat -c %s "$ix")
"$zev" cd uniquename >/dev/null 2>&1 || echo "zev cd fails on the database REORG left" >&2

fill() { awk -v ix="$1" -v n="$records" 'BEGIN {printf "%.3f", (ix - 21154) / (n * 341)}'; }
echo "database: $records directories; ZEV.DAT $(stat -c %s "$dat") bytes"
line "cp ZEV.DAT ZEV.IX" cp cp "baseline"
line "zev reorg" reorg cp
echo "peak memory: zev reorg ${reorg_kb} KB, cp ${cp_kb} KB"
echo "ZEV.IX after SCAN ${scan_ix} bytes ($(fill "$scan_ix") x N x 341)," \
  "after REORG ${reorg_ix} bytes ($(fill "$reorg_ix") x N x 341)"
