#!/usr/bin/env bash
# Holds the thread-safety annotations to what they promise: clang with
# -Wthread-safety -Werror must refuse the negative fixture (naming the guarded
# member) and compile the positive one clean. Skipped (77) without clang.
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
out=$(clang++ "${flags[@]}" "$here/guarded_read_without_lock.cc" 2>&1)
if [[ $? -eq 0 ]]; then
  echo "FAIL: reading a guarded member without its lock compiled"
  exit 1
fi
if [[ "$out" != *"reading variable 'value_' requires holding mutex 'mutex_'"* ]]; then
  echo "FAIL: the negative fixture failed for another reason:"
  echo "$out"
  exit 1
fi
echo "the checker refuses the unlocked read and accepts the locked one"
