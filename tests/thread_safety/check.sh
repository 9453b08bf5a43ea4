#!/usr/bin/env bash
# Holds the thread-safety annotations to what they promise: clang with
# -Wthread-safety -Werror must refuse each negative fixture (a guarded read
# without the lock, a REQUIRES call without it, an EXCLUDES call with it) with
# its own diagnostic, and compile the positive one clean. Skipped (77) without clang.
#
# Usage: check.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
here=$src/tests/thread_safety
command -v clang++ >/dev/null 2>&1 || { echo "clang++ is not installed: skipped"; exit 77; }
flags=(-std=c++20 -fsyntax-only -Wthread-safety -Werror -I "$src/src")

if ! clang++ "${flags[@]}" "$here/guarded_read_with_lock.cc"; then
  echo "FAIL: the fixture that takes its lock did not compile clean"
  exit 1
fi
# Each negative fixture and what the checker must say of it.
negatives=(
  "guarded_read_without_lock.cc|reading variable 'value_' requires holding mutex 'mutex_'"
  "required_lock_not_held.cc|calling function 'UnlinkLocked' requires holding mutex 'mutex_'"
  "excluded_lock_held.cc|cannot call function 'Wake' while mutex 'mutex_' is held"
)
for entry in "${negatives[@]}"; do
  fixture=${entry%%|*}
  expected=${entry#*|}
  out=$(clang++ "${flags[@]}" "$here/$fixture" 2>&1)
  if [[ $? -eq 0 ]]; then
    echo "FAIL: $fixture compiled"
    exit 1
  fi
  if [[ "$out" != *"$expected"* ]]; then
    echo "FAIL: $fixture failed for another reason:"
    echo "$out"
    exit 1
  fi
done
echo "the checker refuses each broken contract and accepts the kept ones"
