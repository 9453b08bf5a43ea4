#!/usr/bin/env bash
# Checks that every #include in the program's sources follows the layer rule:
#
#   core < platform < isam < database < commands < shell, and ui beside
#   platform. A layer includes its own headers and those of the layers below
#   it; ui includes core and platform; commands and shell include ui, and
#   nothing below commands does; commands reaches the store only through the
#   database (no isam/ header). A command's tests (*_test.cc, *_testutil.*)
#   may look below the database at the store's files to check them. tools/ and
#   fuzz/ are the store's own programs: core, platform and isam, never ui.
#
# Inside the platform layer: the interface (src/platform/*.h, what the layers
# above call) includes only core and itself; the DOS services
# (src/platform/dos/) the interface and themselves; each backend
# (src/platform/posix/, memory/, win32/) the interface and its own folder. No
# file outside a backend includes its headers, except tests: the platform's
# own tests may include any backend, and every test, test helper and fuzz
# target may include the in-memory backend (memory/). The program reaches
# the real machine through MakeSystemHost, which the build's backend defines.
#
# Only the POSIX backend (src/platform/posix/) includes the system's POSIX
# headers, only the Win32 backend (src/platform/win32/) and the pick list's
# console view (src/ui/win32console/) <windows.h> and its kin, and only the
# terminal backend of the pick list (src/ui/terminal/) includes curses.
#
# Usage: tools/check_layers.sh [SOURCE_DIR]. Prints one line per include that
# breaks the rule and exits 1 when there is any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# What a file of each layer may include, by the include's first folder.
declare -A allowed=(
  [core]="core"
  [platform]="core platform"
  [ui]="core platform ui"
  [isam]="core platform isam"
  [database]="core platform isam database"
  [commands]="core platform ui database commands"
  [shell]="core platform ui isam database commands shell"
  [main]="core platform ui isam database commands shell"
  [tools]="core platform isam tools"
  [fuzz]="core platform isam fuzz"
)
posix_headers='^(unistd\.h|dirent\.h|fcntl\.h|sys/.*)$'
curses_headers='^(curses\.h|ncurses\.h|term\.h|ncursesw?/.*)$'
windows_headers='^(windows\.h|winbase\.h|winioctl\.h|shlobj\.h|io\.h|direct\.h)$'
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'

failures=0
fail() {
  echo "$1:$2: #include $3: $4"
  failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
  case "$file" in
    src/main.cc) layer=main ;;
    src/*/*) layer=${file#src/}; layer=${layer%%/*} ;;
    tools/* | fuzz/*) layer=${file%%/*} ;;
    *) continue ;;
  esac
  if [[ -z "${allowed[$layer]+set}" ]]; then
    fail "$file" 1 "-" "folder '$layer' is not a layer the rule knows"
    continue
  fi
  lineno=0
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    [[ "$line" =~ $include_line ]] || continue
    kind=${BASH_REMATCH[1]}
    header=${BASH_REMATCH[2]}
    if [[ "$kind" == "<" ]]; then
      if [[ "$header" =~ $posix_headers && "$file" != src/platform/posix/* ]]; then
        fail "$file" "$lineno" "<$header>" "only src/platform/posix/ includes POSIX headers"
      fi
      if [[ "$header" =~ $windows_headers && "$file" != src/platform/win32/* &&
            "$file" != src/ui/win32console/* ]]; then
        fail "$file" "$lineno" "<$header>" "only src/platform/win32/ and src/ui/win32console/ include Windows headers"
      fi
      if [[ "$header" =~ $curses_headers && "$file" != src/ui/terminal/* ]]; then
        fail "$file" "$lineno" "<$header>" "only the terminal view includes curses"
      fi
      continue
    fi
    # A header beside the file (no folder) belongs to its own layer.
    [[ "$header" == */* ]] || continue
    target=${header%%/*}
    is_test=0
    [[ "$file" == *_test.cc || "$file" == *_testutil.* || "$file" == fuzz/* ]] && is_test=1
    if [[ "$header" =~ ^platform/(posix|memory|win32)/ ]]; then
      backend=${BASH_REMATCH[1]}
      if [[ "$file" != src/platform/$backend/* ]] &&
         ! [[ $is_test == 1 && ( "$backend" == memory || "$file" == src/platform/* ) ]]; then
        fail "$file" "$lineno" "\"$header\"" "only the $backend backend (and tests) include its headers"
      fi
      continue
    fi
    if [[ "$file" == src/platform/* && "$target" == platform && $is_test == 0 ]]; then
      part=${file#src/platform/}
      [[ "$part" == */* ]] && part=${part%%/*} || part=interface
      if [[ "$header" == platform/dos/* && "$part" != dos ]]; then
        fail "$file" "$lineno" "\"$header\"" "the platform's ${part} may include only the platform interface"
      fi
      continue
    fi
    if [[ "$layer" == commands && "$target" == isam &&
          ( "$file" == *_test.cc || "$file" == *_testutil.* ) ]]; then
      continue
    fi
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      fail "$file" "$lineno" "\"$header\"" "$layer may include only: ${allowed[$layer]}"
    fi
  done <"$file"
done < <(find src tools fuzz -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

if ((failures > 0)); then
  echo "$failures include(s) break the layer rule"
  exit 1
fi
echo "every include follows the layer rule"
