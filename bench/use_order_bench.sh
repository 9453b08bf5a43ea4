#!/usr/bin/env bash
# Whole-program benchmark of the list for scripts and of the ranked order, in
# one hyperfine run on a database of a generated tree (made fresh by `zev
# scan`, its search file written by a first CD):
#   - `zev --list uniquename` against `zev cd uniquename`;
#   - CD with ZEVORDER=use and a use file of 10,000 entries (random recorded
#     directories, scores 1 to 50, visits within the last 30 days) against CD
#     with ZEVORDER=key, for a common name ("common": without a terminal the
#     list is not shown, so those runs measure the walk and end with status
#     8100) and for a name that matches nothing (the whole database is the
#     candidate list, ranked from every record);
#   - `zev --list` with no text (every directory, as `zev --list | fzf`
#     reads it) with ZEVORDER=use against ZEVORDER=key, in time and, where
#     valgrind is installed, in instructions (callgrind, one run each).
# The timed runs have ZEV_HOOK=1, so that none of them counts its change and
# every run reads the same use file; `zev cd uniquename` counting its change
# (reading and rewriting the 10,000 entries) is timed beside them, and
# beside `zev /?` (start-up alone). The generated use file is text; one
# counted visit rewrites it in the layout the binary writes before timing.
#
#   bench/use_order_bench.sh ZEV_BINARY [DIRECTORIES [RUNS]]
#
# DIRECTORIES (200000) and the trees as in bench/lib.sh; RUNS is 30.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

zev=$(realpath "$1")
dirs=${2:-200000}
runs=${3:-30}
use_tree "$dirs"

print_machine
echo "# --list and ZEVORDER=use, $BENCH_PROFILE tree of $dirs directories: $tree"
fresh_scan
fresh_use_file "$work/state"

hf cd_unique "$zev cd uniquename" list_unique "$zev --list uniquename" \
  key_common "env ZEVORDER=key $zev cd common" use_common "env ZEVORDER=use $zev cd common" \
  key_none "env ZEVORDER=key $zev cd zzznomatchzzz" use_none "env ZEVORDER=use $zev cd zzznomatchzzz" \
  key_all "env ZEVORDER=key $zev --list" use_all "env ZEVORDER=use $zev --list" \
  counted "env ZEV_HOOK=0 $zev cd uniquename" help "$zev /?" \
  -- --warmup 3 --runs "$runs" -i --prepare "cp $work/uses.kept $use"

line "zev cd uniquename" cd_unique cd_unique "baseline"
line "zev --list uniquename" list_unique cd_unique "(aim: at most 1.1 x)"
line "ZEVORDER=key zev cd common" key_common key_common "baseline"
line "ZEVORDER=use zev cd common" use_common key_common "(aim: at most 1.2 x)"
line "ZEVORDER=key zev cd zzznomatchzzz" key_none key_none "baseline"
line "ZEVORDER=use zev cd zzznomatchzzz" use_none key_none "(aim: at most 1.2 x)"
line "ZEVORDER=key zev --list" key_all key_all "baseline"
line "ZEVORDER=use zev --list" use_all key_all "(aim: at most 1.5 x)"
line "zev cd uniquename, counted" counted cd_unique "(reads and rewrites the use file)"
line "zev /?" help help "baseline"
line "zev cd uniquename, counted" counted help "(x zev /?)"
line "zev cd uniquename" cd_unique help "(x zev /?)"
echo "peak memory: ZEVORDER=use zev cd zzznomatchzzz" \
  "$(ZEVORDER=use peak_kb "$zev" cd zzznomatchzzz) KB," \
  "ZEVORDER=key $(ZEVORDER=key peak_kb "$zev" cd zzznomatchzzz) KB"
if command -v valgrind >/dev/null 2>&1; then
  instructions() {
    cp "$work/uses.kept" "$use"
    env "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$zev" --list 2>&1 \
      >/dev/null | sed -n 's/.*Collected : //p'
  }
  k=$(instructions ZEVORDER=key)
  u=$(instructions ZEVORDER=use)
  echo "instructions: zev --list, ZEVORDER=key $k, ZEVORDER=use $u: $(ratio "$u" "$k") x" \
    "(aim: at most 1.5 x)"
fi
