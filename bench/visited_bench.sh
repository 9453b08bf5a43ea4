#!/usr/bin/env bash
# Whole-program benchmark of `zev --visited` in a directory the database does
# not hold yet (made before each run: every run adds a record and counts a
# new entry), with a use file of 10,000 entries (random recorded directories,
# put back before each run), against `zev /?` (start-up alone), on a database
# of a generated tree (made fresh by `zev scan`, its search file written by a
# first CD). Both are started by sh in the new directory; sh's start is
# measured alone and taken off both. Given a second binary (the one before a
# change), both are timed in the same hyperfine run, each against its own
# `zev /?`, and --visited in a recorded directory (the tree's root: only the
# visit is counted). Then, for each binary, one run of each under callgrind
# (instructions), minor page faults (/usr/bin/time) and the system calls of
# one --visited (strace -c: the syncs among them), when those are installed.
#
#   bench/visited_bench.sh ZEV_BINARY [OLD_BINARY [DIRECTORIES [RUNS]]]
#
# DIRECTORIES (200000) and the trees as in bench/lib.sh; RUNS is 30.
# Every 10,000-entry use file is at the aging limit (every score is at least
# 1), so each counted visit ages it: the figures include the aging pass.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
old=${2:+$(realpath "$2")}
dirs=${3:-200000}
runs=${4:-30}
use_tree "$dirs"

print_machine
echo "# --visited in a new directory, $BENCH_PROFILE tree of $dirs directories: $tree"
fresh_scan
fresh_use_file "$work/state_visited_bench"

bench=$tree/zz_bench_visited
rm -rf "$bench" && mkdir -p "$bench/new"
trap 'rm -rf "$bench"' EXIT
echo 0 >"$work/visit_count"
# A new directory for the next run, and the use file put back.
next="n=\$(cat '$work/visit_count'); echo \$((n + 1)) >'$work/visit_count';"
next+=" mkdir '$bench/new/'\$n; rm -f '$bench/cur'; ln -s new/\$n '$bench/cur';"
next+=" cp '$work/uses.kept' '$use'"
sh -c "$next"

names=(new)
binaries=("$zev")
if [ -n "$old" ]; then
  names+=(old)
  binaries+=("$old")
fi
set -- --prepare true -n sh "sh -c 'true; true'"
for i in "${!names[@]}"; do
  b=${binaries[$i]} n=${names[$i]}
  set -- "$@" --prepare true -n "help_$n" "sh -c 'cd -P $bench/cur && exec $b /?'" \
    --prepare "sh -c \"$next\"" -n "visited_$n" "sh -c 'cd -P $bench/cur && exec $b --visited'" \
    --prepare "cp '$work/uses.kept' '$use'" -n "recorded_$n" \
    "sh -c 'cd -P $tree && exec $b --visited'"
done
hyperfine -N --style basic --warmup 3 --runs "$runs" -i --export-json "$work/visited.json" \
  "$@" >&2
while read -r name m f; do
  median[$name]=$m fastest[$name]=$f
done < <(python3 -c '
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = r["times"]
    print(r["command"], "%.3f %.3f" % (statistics.median(t) * 1e3, min(t) * 1e3))
' "$work/visited.json")

less_sh() {
  awk -v v="$1" -v h="$2" -v s="$3" 'BEGIN {printf "%.2f", (v - s) / (h - s)}'
}
echo "# wall time, medians (fastest) less sh's start (${median[sh]} ms, fastest ${fastest[sh]} ms)"
for n in "${names[@]}"; do
  printf '%-4s zev /? %7.2f ms, zev --visited %7.2f ms: %6.2f x (fastest %.2f x; aim: at most 1.5 x)\n' \
    "$n" "${median[help_$n]}" "${median[visited_$n]}" \
    "$(less_sh "${median[visited_$n]}" "${median[help_$n]}" "${median[sh]}")" \
    "$(less_sh "${fastest[visited_$n]}" "${fastest[help_$n]}" "${fastest[sh]}")"
  printf '%-4s zev --visited in a recorded directory (the tree'"'"'s root) %7.2f ms: %6.2f x zev /? (fastest %.2f x)\n' \
    "$n" "${median[recorded_$n]}" \
    "$(less_sh "${median[recorded_$n]}" "${median[help_$n]}" "${median[sh]}")" \
    "$(less_sh "${fastest[recorded_$n]}" "${fastest[help_$n]}" "${fastest[sh]}")"
done

# One run of each in a new directory (the use file put back before it).
one_run() {
  sh -c "$next"
  (cd -P "$bench/cur" && "$@") || true
}
if command -v valgrind >/dev/null 2>&1; then
  echo "# instructions (callgrind, one run each)"
  instructions() {
    one_run valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : //p' || true
  }
  for i in "${!names[@]}"; do
    b=${binaries[$i]}
    h=$(instructions "$b" /?)
    v=$(instructions "$b" --visited)
    echo "${names[$i]}  zev /? $h, zev --visited $v: $(ratio "$v" "$h") x (aim: at most 1.5 x)"
  done
fi
echo "# minor page faults (one run each)"
for i in "${!names[@]}"; do
  b=${binaries[$i]}
  h=$(one_run /usr/bin/time -f %R "$b" /? 2>&1 >/dev/null | tail -1)
  v=$(one_run /usr/bin/time -f %R "$b" --visited 2>&1 >/dev/null | tail -1)
  echo "${names[$i]}  zev /? $h, zev --visited $v"
done
if command -v strace >/dev/null 2>&1; then
  echo "# system calls of one --visited (strace -c)"
  for i in "${!names[@]}"; do
    log=$(mktemp)
    one_run strace -f -c -o "$log" "${binaries[$i]}" --visited
    echo "${names[$i]}  $(awk '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ {n += $4; if ($NF ~ /sync/) s = s " " $NF " " $4}
      END {printf "%d calls;%s", n, s}' "$log")"
    rm -f "$log"
  done
fi
