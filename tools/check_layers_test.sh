#!/usr/bin/env bash
# Holds tools/check_layers.sh to the layer rule on small fixture trees: a
# tree that follows it passes, and each single include that breaks it (a
# backend's header above the platform layer, the DOS services reached from
# the interface, a Windows header outside its backend) makes it fail and
# names the offending line.
set -uo pipefail
check=${1:?path of check_layers.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree that follows the rule.
make_tree() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"/{src/{core,platform/{dos,posix,memory,win32},ui/{terminal,win32console},commands,database},tools,fuzz}
  cd "$work/tree" || exit 1
  echo '#include "core/text.h"' >src/platform/host.h
  echo '#include "platform/host.h"' >src/platform/dos/dos.h
  printf '#include <unistd.h>\n#include "platform/host.h"\n' >src/platform/posix/posix_host.cc
  echo '#include "platform/host.h"' >src/platform/memory/memory_host.h
  echo '#include "platform/dos/dos.h"' >src/commands/cd.cc
  echo '#include "platform/memory/memory_host.h"' >src/commands/cd_test.cc
  echo '#include "platform/posix/posix_host.h"' >src/platform/dos/drives_test.cc
  echo '#include "platform/host.h"' >src/database/database.cc
  printf '#include <windows.h>\n#include "platform/host.h"\n' >src/platform/win32/win32_host.cc
  printf '#include <windows.h>\n#include "ui/pick_list_view.h"\n' >src/ui/win32console/win32_console_api.cc
  echo '#include <curses.h>' >src/ui/terminal/terminal_view.cc
}

expect() {  # expect WHAT pass|fail [TEXT]
  local out code
  out=$(bash "$check" "$work/tree" 2>&1)
  code=$?
  if [[ $2 == pass && $code -ne 0 ]]; then
    echo "FAIL: $1: the check refused a tree that follows the rule:"; echo "$out"
    failures=$((failures + 1))
  elif [[ $2 == fail && ( $code -eq 0 || "$out" != *"$3"* ) ]]; then
    echo "FAIL: $1: expected a refusal naming '$3', got (exit $code):"; echo "$out"
    failures=$((failures + 1))
  fi
}

make_tree
expect "the fixture tree" pass

cases=(
  'src/commands/scan.cc|#include "platform/posix/posix_host.h"|src/commands/scan.cc:1'
  'src/database/database.cc|#include "platform/posix/posix_host.h"|src/database/database.cc:1'
  'src/database/store_use.cc|#include "platform/memory/memory_host.h"|src/database/store_use.cc:1'
  'src/commands/visit.cc|#include "platform/win32/win32_host.h"|src/commands/visit.cc:1'
  'src/platform/host_more.h|#include "platform/dos/dos.h"|src/platform/host_more.h:1'
  'src/platform/memory/memory_host.cc|#include "platform/posix/posix_host.h"|src/platform/memory/memory_host.cc:1'
  'src/platform/dos/dos_find.cc|#include <windows.h>|src/platform/dos/dos_find.cc:1'
  'src/commands/md.cc|#include <sys/stat.h>|src/commands/md.cc:1'
  'src/ui/pick_list.cc|#include <windows.h>|src/ui/pick_list.cc:1'
  'src/ui/terminal/terminal_view.cc|#include <windows.h>|src/ui/terminal/terminal_view.cc:1'
  'src/ui/win32console/console_view.cc|#include <curses.h>|src/ui/win32console/console_view.cc:1'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line where <<<"$c"
  make_tree
  echo "$line" >"$file"
  expect "$file with $line" fail "$where"
done

if ((failures > 0)); then exit 1; fi
echo "the layer check refuses every fixture that breaks the rule"
