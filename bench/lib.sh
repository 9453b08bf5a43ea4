# Helpers shared by the whole-program benchmarks (sourced, not run).
#
# Trees come from bench/gen_tree.py and are kept under $BENCH_TREES
# (/work/bench-trees unless set), never in the repository; each tree has a
# work directory beside it for the database and the peers' indexes. Times are
# taken by hyperfine with a warm cache; every figure is also given as a ratio
# against a baseline measured in the same run.
#
# Settings (environment): BENCH_TREES, BENCH_PROFILE (realistic, flat, wide
# or npm), BENCH_WIDTH (the wide profile's directories' size, 25000),
# BENCH_SEED (1), FLOOR (a built floor_walk; otherwise compiled with cc -O2),
# BENCH_WORK (a work directory of one's own in place of the tree's, for runs
# beside other benchmarks of the same tree: the scripts delete the database
# there).

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${BENCH_TREES:=/work/bench-trees}"
: "${BENCH_PROFILE:=realistic}"
: "${BENCH_SEED:=1}"
export BENCH_TREES

need() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "$0: needs $1 (apt-get install -y ${2:-$1})" >&2
    exit 1
  }
}
need hyperfine
need python3
need /usr/bin/time time

# The root of the generated tree of $1 directories (made on first use), and
# `work`, its work directory; `paths` lists its directories, one a line.
use_tree() {
  tree=$(python3 "$bench_dir/gen_tree.py" --profile "$BENCH_PROFILE" --seed "$BENCH_SEED" \
    ${BENCH_WIDTH:+--width "$BENCH_WIDTH"} "$1")
  work=${BENCH_WORK:-$(dirname "$tree")/work}
  paths=$(dirname "$tree")/paths.txt
  mkdir -p "$work"
}

# The floor program: $FLOOR, or bench/floor_walk.c compiled into $BENCH_TREES/bin.
floor_program() {
  if [ -n "${FLOOR:-}" ]; then
    realpath "$FLOOR"
    return
  fi
  local out=$BENCH_TREES/bin/floor_walk
  if [ ! -x "$out" ] || [ "$bench_dir/floor_walk.c" -nt "$out" ]; then
    mkdir -p "$BENCH_TREES/bin"
    cc -O2 -Wall -Wextra -o "$out" "$bench_dir/floor_walk.c"
  fi
  echo "$out"
}

# The machine, once per script.
print_machine() {
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(uname -m)), load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# hf NAME COMMAND [NAME COMMAND ...] -- hyperfine options...
# Times each COMMAND (started directly, no shell, output thrown away) and
# leaves its median, fastest and mean run in milliseconds in median[NAME],
# fastest[NAME] and mean[NAME]. hf_sh is the same for commands that need a
# shell (a redirection): hyperfine measures the shell's start and takes it off.
declare -A median fastest mean
hf() { run_hyperfine -N "$@"; }
hf_sh() { run_hyperfine "" "$@"; }
run_hyperfine() {
  local mode=$1 args=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  [ $# -gt 0 ] && shift
  local json
  json=$(mktemp)
  hyperfine ${mode:+"$mode"} --style basic "$@" --export-json "$json" "${args[@]}" >&2
  local name m f a
  while read -r name m f a; do
    median[$name]=$m fastest[$name]=$f mean[$name]=$a
  done < <(python3 -c '
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = r["times"]
    print(r["command"], "%.3f %.3f %.3f" % (statistics.median(t) * 1e3, min(t) * 1e3,
                                            statistics.mean(t) * 1e3))
' "$json")
  rm -f "$json"
}

# Peak resident memory in KB of one run of the command (/usr/bin/time -v's
# maximum resident set size; output thrown away, status ignored).
peak_kb() {
  local report
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || true
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$report"
  rm -f "$report"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# line LABEL NAME BASE [NOTE]: NAME's median and fastest time, each as a ratio
# to BASE's in the same run.
line() {
  printf '%-34s %9.1f ms  %6.2f x %-10s (fastest %.1f ms, %.2f x)%s\n' "$1" "${median[$2]}" \
    "$(ratio "${median[$2]}" "${median[$3]}")" "$3" "${fastest[$2]}" \
    "$(ratio "${fastest[$2]}" "${fastest[$3]}")" "${4:+  $4}"
}

# zev with the tree as drive C and the database in $work/db. ZEVSKIP is set
# and empty: the default skip list (.git and the like) would leave part of
# the tree out and flatter the scans against find and the floor.
zev_env() {
  export ZEVDRIVES="C=$tree" ZEVDIR=$work/db ZEVSKIP=
  unset ZEVCWD ZEVLFN ZEVPRM ZEVREM
  mkdir -p "$work/db"
}

# A fresh database of the tree, made by SCAN.
fresh_scan() {
  zev_env
  rm -f "$work/db"/ZEV.*
  (cd "$tree" && "$zev" scan C >/dev/null)
}

# Writes to $1 the host path of every directory the database in $work/db
# holds, one a line (from each live record's long path in ZEV.DAT: 359-byte
# slots after the header slot, the path's length byte at offset 4).
recorded_paths() {
  python3 - "$tree" "$work/db/ZEV.DAT" "$1" <<'PY'
import sys
tree, data, out = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
size = 359
with open(data, "rb") as f, open(out, "wb") as o:
    f.read(size)
    while True:
        slot = f.read(size)
        if len(slot) < size:
            break
        if slot[0:4] != b"\0\0\0\0":
            continue
        path = slot[5:5 + slot[4]][2:].replace(b"\\", b"/")
        o.write(tree + (b"/" + path if path else b"") + b"\n")
PY
}

# write_use_file DAT USE: replaces the use file USE by one of 10,000 entries
# (random recorded directories of the data file DAT, scores 1 to 50, visits
# within 30 days), in the text layout; the next counted visit rewrites it in
# the layout the binary writes.
write_use_file() {
  python3 - "$1" "$2" <<'PY'
import random, sys, time
data, out = sys.argv[1], sys.argv[2]
size, paths = 359, []
with open(data, "rb") as f:
    f.read(size)
    while True:
        slot = f.read(size)
        if len(slot) < size:
            break
        if slot[0:4] == b"\0\0\0\0":
            paths.append(slot[5:5 + slot[4]])
rng = random.Random(1)
now = int(time.time())
with open(out, "wb") as o:
    o.write(b"zev-uses 1\n")
    for p in sorted(rng.sample(paths, min(10000, len(paths)))):
        o.write(b"%d.000\t%d\t%s\n" % (rng.randint(1, 50), now - rng.randint(0, 30 * 86400), p))
PY
}

# fresh_use_file STATE: for the database in $work/db (made by fresh_scan),
# its search file written by a first CD and a use file of 10,000 entries
# (write_use_file) that one counted visit of $zev has rewritten in the layout
# the binary writes, in XDG_STATE_HOME=STATE (made afresh). Leaves
# XDG_STATE_HOME and ZEV_HOOK=1 exported, the tree's root the current
# directory, `use` naming the use file and $work/uses.kept a copy of it to
# put back before each run.
fresh_use_file() {
  export XDG_STATE_HOME=$1 ZEV_HOOK=1
  rm -rf "$XDG_STATE_HOME"
  cd "$tree"
  # The search file, then the use file's name from one counted visit.
  "$zev" cd uniquename >/dev/null
  ZEV_HOOK=0 "$zev" cd uniquename >/dev/null
  use=$(ls "$XDG_STATE_HOME"/zev/uses-*)
  write_use_file "$work/db/ZEV.DAT" "$use"
  echo "use file (text): $(($(wc -l <"$use") - 1)) entries, $(stat -c %s "$use") bytes"
  # One counted visit rewrites it in the binary's own layout.
  ZEV_HOOK=0 "$zev" cd uniquename >/dev/null
  echo "use file as the binary writes it: $(stat -c %s "$use") bytes"
  cp "$use" "$work/uses.kept"
}
