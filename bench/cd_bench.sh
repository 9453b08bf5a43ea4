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
