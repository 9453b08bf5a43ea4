#!/usr/bin/env bash
# Whole-program benchmark of `zev scan` on a generated tree of about 200,000
# directories, against `find TREE -type d` over the same tree in the same
# run. Prints the wall times (median of RUNS), their ratio, the peak memory
# of SCAN on the whole tree and on a hundredth of it (a walk whose memory does
# not grow with the tree shows about the same figure for both), and the
# number of directories find lists beside the number SCAN recorded.
#
#   bench/scan_bench.sh ZEV_BINARY WORK_DIR [RUNS]
#
# WORK_DIR must be on a disk file system (SCAN refuses tmpfs); the tree is
# created there and left in place so that later runs skip building it.
# Every directory of the generated tree is one SCAN records (no link, no
# mount point, no name or path the rules exclude), so both counts must agree.
set -euo pipefail

zev=$(realpath "$1")
work=$(realpath -m "$2")
runs=${3:-5}
tree=$work/c
db=$work/db

mkdir -p "$work" "$db"

# 100 x 40 x 50 leaf directories plus their parents: 204,101 in all with the
# root, hidden ones and mixed-case names among them, and a file in some.
if [ ! -e "$work/tree.done" ]; then
  echo "building the tree in $tree ..." >&2
  python3 - "$tree" <<'EOF'
import os, sys
root = sys.argv[1]
for p in range(100):
    for q in range(40):
        base = os.path.join(root, "Project %03d" % p, ".q%02d" % q if q % 8 == 0 else "q%02d" % q)
        for r in range(50):
            os.makedirs(os.path.join(base, "dir%02d" % r), exist_ok=True)
        if q % 5 == 0:
            open(os.path.join(base, "notes.txt"), "w").close()
EOF
  touch "$work/tree.done"
fi

# Median wall time in milliseconds of RUNS runs of the shell command $1; every
# command is started the same way (sh -c) with its output thrown away.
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

# Peak resident memory in KB of one run of the shell command $1.
peak_kb() {
  /usr/bin/time -f '%M' sh -c "$1" 2>&1 >/dev/null | tail -1
}

scan_in() { echo "cd '$1' && ZEVDRIVES='C=$1' ZEVDIR='$db' exec '$zev' scan C"; }

# One run of each first, so that both start from a warm cache.
sh -c "find '$tree' -type d" >/dev/null
sh -c "$(scan_in "$tree")" >/dev/null

find_ms=$(median_ms "exec find '$tree' -type d")
scan_ms=$(median_ms "$(scan_in "$tree")")
scan_kb=$(peak_kb "$(scan_in "$tree")")
found=$(find "$tree" -type d | wc -l)
recorded=$(sh -c "$(scan_in "$tree")" | sed -n 's/.*Collected: *\([0-9]*\) unique.*/\1/p')

small="$tree/Project 000"
small_kb=$(peak_kb "$(scan_in "$small")")
small_found=$(find "$small" -type d | wc -l)
find_kb=$(peak_kb "exec find '$tree' -type d")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "find TREE -type d         ${find_ms} ms  (baseline)  peak ${find_kb} KB"
echo "zev scan C                ${scan_ms} ms  $(ratio "$scan_ms" "$find_ms") x find"
echo "peak memory of zev scan   ${scan_kb} KB on ${found} directories," \
  "${small_kb} KB on ${small_found}"
echo "directories               find ${found}, zev scan recorded ${recorded}"
