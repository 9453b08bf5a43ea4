#!/usr/bin/env bash
# Whole-program benchmark of `zev cd` on a database of a generated tree (made
# fresh by `zev scan`): a unique name ("uniquename") and a name with hundreds
# of matches ("common": without a terminal the list is not shown, so that run
# measures the walk and ends with status 8100), against reading both database
# files once with cat, and against zoxide, fzf and plocate searching the same
# tree's directories. Warm cache; times as median and fastest of RUNS, each as
# a ratio to cat's in the same run; peak memory of CD.
#
#   bench/cd_bench.sh ZEV_BINARY [DIRECTORIES [RUNS]]
#
# DIRECTORIES (200000) is the size of the tree bench/gen_tree.py makes, or
# finds already made, under $BENCH_TREES (see bench/lib.sh); RUNS is 20.
# zoxide gets every directory the database holds (imported, rank 1), fzf
# reads the list of them, plocate indexes the whole tree (files too, nothing
# pruned; it has no way to take a list). The
# peers are skipped when not installed (Debian: zoxide fzf plocate).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
dirs=${2:-200000}
runs=${3:-20}
use_tree "$dirs"

print_machine
echo "# CD, $BENCH_PROFILE tree of $dirs directories: $tree"
fresh_scan
dat=$work/db/ZEV.DAT ix=$work/db/ZEV.IX
echo "database: ZEV.DAT $(stat -c %s "$dat") bytes, ZEV.IX $(stat -c %s "$ix") bytes" \
  "($(($(stat -c %s "$dat") / 359 - 1)) directories recorded)"

set -- cat "cat $dat $ix" unique "$zev cd uniquename" many "$zev cd common"
have() { command -v "$1" >/dev/null 2>&1; }
# The peers that take a list of directories get the ones the database holds.
recorded=$work/recorded.txt
recorded_paths "$recorded"
if have zoxide; then
  export _ZO_DATA_DIR=$work/zoxide _ZO_MAXAGE=1000000000 _ZO_EXCLUDE_DIRS=
  rm -rf "$_ZO_DATA_DIR" && mkdir -p "$_ZO_DATA_DIR"
  awk -v t="$(date +%s)" '{print $0 "|1|" t}' "$recorded" >"$work/z.txt"
  zoxide import "$work/z.txt" >/dev/null
  rm -f "$work/z.txt"
  set -- "$@" zoxide "zoxide query uniquename"
fi
if have plocate; then
  if [ ! -e "$work/plocate.db" ]; then
    updatedb -l 0 -U "$tree" -o "$work/plocate.db" --prunenames "" --prunepaths "" \
      --prunefs "" >/dev/null
  fi
  set -- "$@" plocate "plocate -d $work/plocate.db -b uniquename" \
    plocate_many "plocate -d $work/plocate.db -b common"
fi
cd "$tree"
hf "$@" -- --warmup 3 --runs "$runs" -i
if have fzf; then
  # fzf reads the list on its standard input: started by a shell, whose start
  # hyperfine measures and takes off.
  hf_sh fzf "fzf --filter uniquename <'$recorded'" fzf_many "fzf --filter common <'$recorded'" -- \
    --warmup 3 --runs "$runs"
fi

line "cat ZEV.DAT ZEV.IX" cat cat "baseline"
line "zev cd uniquename" unique cat
line "zev cd common" many cat "($(grep -c '/common[0-9]*$' "$paths") named common<k>)"
if have zoxide; then
  line "zoxide query uniquename" zoxide cat
  echo "  zev cd uniquename = $(ratio "${median[unique]}" "${median[zoxide]}") x zoxide query"
fi
if have fzf; then
  line "fzf --filter uniquename" fzf cat
  line "fzf --filter common" fzf_many cat
  echo "  zev cd uniquename = $(ratio "${median[unique]}" "${median[fzf]}") x fzf --filter"
fi
if have plocate; then
  line "plocate -b uniquename" plocate cat
  line "plocate -b common" plocate_many cat
  echo "  zev cd uniquename = $(ratio "${median[unique]}" "${median[plocate]}") x plocate"
fi
echo "peak memory: zev cd uniquename $(peak_kb "$zev" cd uniquename) KB," \
  "zev cd common $(peak_kb "$zev" cd common) KB, cat $(peak_kb cat "$dat" "$ix") KB"

# --- The search file kept in step ---------------------------------------------
# `zev cd uniquename` right after an `md` (an `rd` and `md` of one directory:
# the side file then holds that one addition) and right after a `--visited`
# of a new directory (the side file grows by one each run), against the same
# CD with a current search file and no side file (written anew before each
# run by a CD that walked the keys). Then `zev --visited` in a directory the
# database does not hold yet (made before each run), against `zev /?`; both
# are started by sh in that directory, whose start is measured alone and
# taken off both.
# The CDs count no change (the use file is the hook's below) and keep to a
# state directory of the benchmark's own.
export ZEV_HOOK=1 XDG_STATE_HOME=$work/state_visited
rm -rf "$XDG_STATE_HOME"
bench=$tree/zz_bench_in_step
rm -rf "$bench" && mkdir -p "$bench/visited"
echo 0 >"$work/visit_count"
next_visit="n=\$(cat '$work/visit_count'); echo \$((n + 1)) >'$work/visit_count';"
next_visit+=" mkdir '$bench/visited/'\$n; rm -f '$bench/cur'; ln -s visited/\$n '$bench/cur'"
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/in_step.json" \
  --prepare "sh -c 'rm -f $work/db/ZEV.SRC $work/db/ZEV.SRD; $zev cd uniquename >/dev/null'" \
  -n current "$zev cd uniquename" \
  --prepare "sh -c '$zev rd $bench/md >/dev/null 2>&1; $zev md $bench/md >/dev/null'" \
  -n after_md "$zev cd uniquename" \
  --prepare "sh -c \"$next_visit; cd -P '$bench/cur' && $zev --visited\"" \
  -n after_visited "$zev cd uniquename" >&2
# --visited counts the visit in the user's use file: one of 10,000 entries
# (random recorded directories), put back before each run.
(cd "$tree" && ZEV_HOOK=0 "$zev" cd uniquename >/dev/null)
use=$(ls "$XDG_STATE_HOME"/zev/uses-*)
write_use_file "$work/db/ZEV.DAT" "$use"
echo "use file (text): $(($(wc -l <"$use") - 1)) entries, $(stat -c %s "$use") bytes"
# One counted visit rewrites it in the layout the binary writes.
(cd "$tree" && ZEV_HOOK=0 "$zev" cd uniquename >/dev/null)
echo "use file as the binary writes it: $(stat -c %s "$use") bytes"
cp "$use" "$work/uses.kept"
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/visit.json" \
  --prepare true -n sh "sh -c 'true; true'" \
  --prepare true -n help "sh -c 'cd -P $bench/cur && $zev /?; true'" \
  --prepare "sh -c \"$next_visit; cp '$work/uses.kept' '$use'\"" \
  -n visited "sh -c 'cd -P $bench/cur && exec $zev --visited'" \
  --prepare "cp $work/uses.kept $use" \
  -n visited_again "sh -c 'cd -P $bench/md && exec $zev --visited'" >&2
while read -r name m f; do
  median[$name]=$m fastest[$name]=$f
done < <(python3 -c '
import json, statistics, sys
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        t = r["times"]
        print(r["command"], "%.3f %.3f" % (statistics.median(t) * 1e3, min(t) * 1e3))
' "$work/in_step.json" "$work/visit.json")
echo "# the search file kept in step (in one run)"
line "zev cd uniquename, current file" current current "baseline"
line "zev cd uniquename after an md" after_md current "(aim: at most 1.2 x)"
line "zev cd uniquename after --visited" after_visited current "(aim: at most 1.2 x)"
echo "zev --visited in a new directory: $(awk -v v="${median[visited]}" -v h="${median[help]}" \
  -v s="${median[sh]}" 'BEGIN {printf "%.2f", (v - s) / (h - s)}') x zev /? (medians less sh's" \
  "start, ${median[sh]} ms; a use file of 10,000 entries; aim: at most 1.5 x)"
echo "zev --visited in a recorded directory: $(awk -v v="${median[visited_again]}" \
  -v h="${median[help]}" -v s="${median[sh]}" 'BEGIN {printf "%.2f", (v - s) / (h - s)}') x zev /?"
rm -rf "$bench"
