#!/usr/bin/env bash
# Whole-program benchmark of `zev cd` on a database of about 200,000
# directories: a unique name and a name with hundreds of matches (without a
# terminal the list is not shown, so the second run measures the walk and
# ends with status 8100), against reading both database files once and
# against the searches of wcd and plocate over the same tree.
#
#   bench/cd_bench.sh ZEV_BINARY WORK_DIR [RUNS]
#
# WORK_DIR must be on a disk file system (SCAN refuses tmpfs); it is created
# and left in place so that later runs skip building the tree. Needs wcd and
# plocate (Debian packages) for the comparisons; they are skipped when missing.
set -euo pipefail

zev=$(realpath "$1")
work=$(realpath -m "$2")
runs=${3:-7}
tree=$work/c
db=$work/db

mkdir -p "$work" "$db"

# 100 x 40 x 50 leaf directories plus their parents: 204,141 in all, of
# which one is named "uniquename" and 400 hold "common" in their names.
if [ ! -e "$work/tree.done" ]; then
  echo "building the tree in $tree ..." >&2
  python3 - "$tree" <<'EOF'
import os, sys
root = sys.argv[1]
n = 0
for p in range(100):
    for q in range(40):
        base = os.path.join(root, "p%03d" % p, "q%02d" % q)
        for r in range(50):
            name = "r%02d" % r
            if (p * 40 + q) % 10 == 0 and r == 7:
                name = "common%d" % n
                n += 1
            os.makedirs(os.path.join(base, name), exist_ok=True)
os.makedirs(os.path.join(root, "p050", "q20", "uniquename"), exist_ok=True)
EOF
  touch "$work/tree.done"
fi

export ZEVDRIVES="C=$tree" ZEVDIR=$db
if [ ! -e "$db/ZEV.DAT" ]; then
  echo "zev scan ..." >&2
  (cd "$tree" && "$zev" scan >/dev/null)
fi

# Median wall time in milliseconds of RUNS runs of the shell command $1; every
# command is started the same way (sh -c), so the start of a process costs
# the same in each figure.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    sh -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

records=$(($(stat -c %s "$db/ZEV.DAT") / 359))
echo "database: about $records records; ZEV.DAT $(stat -c %s "$db/ZEV.DAT") bytes, ZEV.IX $(stat -c %s "$db/ZEV.IX") bytes"

cat_ms=$(median_ms "exec cat '$db/ZEV.DAT' '$db/ZEV.IX'")
start_ms=$(median_ms "cd '$tree/p001' && exec '$zev' cd '\\'")
unique_ms=$(median_ms "cd '$tree' && exec '$zev' cd uniquename")
many_ms=$(median_ms "cd '$tree' && exec '$zev' cd common")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "cat ZEV.DAT ZEV.IX           ${cat_ms} ms  (baseline)"
echo "zev cd \\ (no database)       ${start_ms} ms  (start-up and exit)"
echo "zev cd uniquename            ${unique_ms} ms  $(ratio "$unique_ms" "$cat_ms") x cat"
echo "zev cd common (400 matches)  ${many_ms} ms  $(ratio "$many_ms" "$cat_ms") x cat"

if command -v wcd.exec >/dev/null 2>&1; then
  export HOME=$work/wcdhome
  mkdir -p "$HOME"
  [ -e "$HOME/.treedata.wcd" ] || wcd.exec -GN -q -S "$tree" >/dev/null 2>&1 || true
  wcd_unique=$(median_ms "exec wcd.exec -GN -od uniquename")
  wcd_many=$(median_ms "exec wcd.exec -GN -od '*common*'")
  echo "wcd uniquename               ${wcd_unique} ms  $(ratio "$wcd_unique" "$cat_ms") x cat"
  echo "wcd *common*                 ${wcd_many} ms  $(ratio "$wcd_many" "$cat_ms") x cat"
fi
if command -v plocate >/dev/null 2>&1; then
  [ -e "$work/plocate.db" ] ||
    updatedb -l 0 -U "$tree" -o "$work/plocate.db" >/dev/null 2>&1 || true
  pl_unique=$(median_ms "exec plocate -d '$work/plocate.db' -b -i uniquename")
  pl_many=$(median_ms "exec plocate -d '$work/plocate.db' -b -i common")
  echo "plocate uniquename           ${pl_unique} ms  $(ratio "$pl_unique" "$cat_ms") x cat"
  echo "plocate common               ${pl_many} ms  $(ratio "$pl_many" "$cat_ms") x cat"
fi
