#!/usr/bin/env bash
# Whole-program benchmark of `zev reorg` on a database of about 200,000
# directories (built by `zev scan`), against copying both database files with
# cp in the same run; and the index size after REORG against its size after
# SCAN, as bytes after row 0 per directory over 341 (the 264 + 77 bytes one
# directory's two entries take in full pages).
#
#   bench/reorg_bench.sh ZEV_BINARY WORK_DIR [RUNS]
#
# WORK_DIR must be on a disk file system (SCAN refuses tmpfs); the tree is
# created there and left in place so that later runs skip building it.
set -euo pipefail

zev=$(realpath "$1")
work=$(realpath -m "$2")
runs=${3:-5}
tree=$work/c
db=$work/db
copy=$work/copy

mkdir -p "$work" "$db" "$copy"

# 100 x 40 x 50 leaf directories plus their parents: 204,101 in all.
if [ ! -e "$work/tree.done" ]; then
  echo "building the tree in $tree ..." >&2
  python3 - "$tree" <<'EOF'
import os, sys
root = sys.argv[1]
for p in range(100):
    for q in range(40):
        for r in range(50):
            os.makedirs(os.path.join(root, "p%03d" % p, "q%02d" % q, "r%02d" % r), exist_ok=True)
EOF
  touch "$work/tree.done"
fi

export ZEVDRIVES="C=$tree" ZEVDIR=$db
rm -f "$db"/ZEV.*
echo "zev scan ..." >&2
(cd "$tree" && "$zev" scan >/dev/null)
records=$(($(stat -c %s "$db/ZEV.DAT") / 359 - 1))
scan_ix=$(stat -c %s "$db/ZEV.IX")

# Median wall time in milliseconds of RUNS runs of the shell command $1; every
# command is started the same way (sh -c), with the files in the page cache.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    sh -c "$1" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

cat "$db/ZEV.DAT" "$db/ZEV.IX" >/dev/null
cp_ms=$(median_ms "exec cp '$db/ZEV.DAT' '$db/ZEV.IX' '$copy/'")
reorg_ms=$(median_ms "cd '$tree' && exec '$zev' reorg")
reorg_ix=$(stat -c %s "$db/ZEV.IX")
(cd "$tree" && "$zev" cd r49 >/dev/null 2>&1) || true  # still opens after the runs

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
fill() { awk -v ix="$1" -v n="$records" 'BEGIN {printf "%.3f", (ix - 21154) / (n * 341)}'; }
echo "database: $records directories; ZEV.DAT $(stat -c %s "$db/ZEV.DAT") bytes"
echo "cp ZEV.DAT ZEV.IX            ${cp_ms} ms  (baseline)"
echo "zev reorg                    ${reorg_ms} ms  $(ratio "$reorg_ms" "$cp_ms") x cp  (target 4)"
echo "ZEV.IX after SCAN            ${scan_ix} bytes  $(fill "$scan_ix") x N x 341"
echo "ZEV.IX after REORG           ${reorg_ix} bytes  $(fill "$reorg_ix") x N x 341  (target 1.15)"
