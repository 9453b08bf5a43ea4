#!/usr/bin/env bash
# Whole-program benchmark of `zev cd` on a database of about 200,000
# directories: a unique name and a name with hundreds of matches (without a
# terminal the list is not shown, so the second run measures the walk and
# ends with status 8100), against reading both database files once and
# against the searches of wcd and plocate over the same tree.
#
#   bench/cd_bench.sh ZEV_BINARY WORK_DIR [RUNS]
#
# The commands are timed in rounds (each round runs each once), and every
# figure is given as its median and as the ratio of the fastest runs, both
# against cat in the same run.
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

# Wall times in milliseconds of the shell commands in `commands`, measured in
# rounds: each round runs every command once, in turn, so that the load of a
# shared machine falls on all of them alike. Every command is started the same
# way (sh -c), so the start of a process costs the same in each figure.
# Leaves the median and the minimum of each in `median` and `fastest`.
declare -a commands=() names=()
declare -A median fastest
add() { names+=("$1"); commands+=("$2"); }
measure() {
  local -A times=()
  local r i start end
  for ((r = 0; r < runs; r++)); do
    for i in "${!commands[@]}"; do
      start=$(date +%s%N)
      sh -c "${commands[$i]}" >/dev/null 2>&1 || true
      end=$(date +%s%N)
      times[$i]+="$(((end - start) / 1000)) "
    done
  done
  for i in "${!commands[@]}"; do
    median[${names[$i]}]=$(printf '%s\n' ${times[$i]} | sort -n |
      awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}')
    fastest[${names[$i]}]=$(printf '%s\n' ${times[$i]} | sort -n | head -1 |
      awk '{printf "%.1f", $1/1000}')
  done
}

records=$(($(stat -c %s "$db/ZEV.DAT") / 359))
echo "database: about $records records; ZEV.DAT $(stat -c %s "$db/ZEV.DAT") bytes, ZEV.IX $(stat -c %s "$db/ZEV.IX") bytes"

add cat "exec cat '$db/ZEV.DAT' '$db/ZEV.IX'"
add start "cd '$tree/p001' && exec '$zev' cd '\\'"
add unique "cd '$tree' && exec '$zev' cd uniquename"
add many "cd '$tree' && exec '$zev' cd common"
have_wcd=false
if command -v wcd.exec >/dev/null 2>&1; then
  have_wcd=true
  export HOME=$work/wcdhome
  mkdir -p "$HOME"
  [ -e "$HOME/.treedata.wcd" ] || wcd.exec -GN -q -S "$tree" >/dev/null 2>&1 || true
  add wcd_unique "exec wcd.exec -GN -od uniquename"
  add wcd_many "exec wcd.exec -GN -od '*common*'"
fi
have_plocate=false
if command -v plocate >/dev/null 2>&1; then
  have_plocate=true
  [ -e "$work/plocate.db" ] ||
    updatedb -l 0 -U "$tree" -o "$work/plocate.db" >/dev/null 2>&1 || true
  add pl_unique "exec plocate -d '$work/plocate.db' -b -i uniquename"
  add pl_many "exec plocate -d '$work/plocate.db' -b -i common"
fi
measure

# Each figure: median, its ratio to cat's median, and the ratio of the fastest
# runs (steadier on a loaded machine).
line() {
  printf '%-28s %s%s\n' "$1" "$(awk -v m="${median[$2]}" -v f="${fastest[$2]}" \
    -v cm="${median[cat]}" -v cf="${fastest[cat]}" \
    'BEGIN {printf "%7.1f ms  %5.2f x cat  (fastest %.1f ms, %.2f x)", m, m / cm, f, f / cf}')" "${3:-}"
}
line "cat ZEV.DAT ZEV.IX" cat "  baseline"
line "zev cd \\ (no database)" start "  start-up and exit"
line "zev cd uniquename" unique
line "zev cd common (400 matches)" many
if $have_wcd; then
  line "wcd uniquename" wcd_unique
  line "wcd *common*" wcd_many
fi
if $have_plocate; then
  line "plocate uniquename" pl_unique
  line "plocate common" pl_many
fi
