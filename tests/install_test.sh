#!/usr/bin/env bash
# cmake --install into a scratch prefix, as a user install with --prefix
# does: the layout, each shell finding its completion and the shell function
# where they were put, the function running the installed binary with no
# PATH to it; then a Debian package built from the same directory, and the
# uninstall target's script removing all that the install put in place.
#   install_test.sh SOURCE_DIR BUILD_DIR
# The install rewrites BUILD_DIR/install_manifest.txt; the one there before
# (a developer's own install) is put back at the end.
set -uo pipefail

source_dir=${1:?usage: install_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: install_test.sh SOURCE_DIR BUILD_DIR}

source "$(dirname "$0")/install_scratch.sh" install

prefix="$scratch/prefix with blank"
if ! cmake --install "$build" --prefix "$prefix"; then
  echo "FAIL: cmake --install"
  exit 1
fi
files=(bin/zev
  share/man/man1/zev.1
  share/bash-completion/completions/zev
  share/zsh/site-functions/_zev
  share/fish/vendor_completions.d/zev.fish
  share/zev/zev.sh
  share/zev/zev.fish)
for file in "${files[@]}"; do
  [[ -f $prefix/$file ]] || fail "missing $file"
  grep -qxF "$prefix/$file" "$manifest" || fail "install_manifest.txt does not list $file"
done

export HOME=$scratch/home PATH=/usr/local/bin:/usr/bin:/bin
mkdir -p "$HOME/work/alpha"
cd "$HOME/work" || exit 1

# The shell function runs the installed binary although PATH does not hold it.
out=$(sh -c '. "$1/share/zev/zev.sh"; zev /?' sh "$prefix" 2>&1)
[[ $? -eq 255 && $out == *"Help for ZEV"* ]] || fail "zev.sh did not run the installed zev: $out"

# Each shell finds the installed completion where it looks by itself.
reply=$(bash --norc --noprofile -c 'source "$1"; COMP_WORDS=(zev re); COMP_CWORD=1
  "$(complete -p zev | sed "s/.*-F \([^ ]*\).*/\1/")" zev re zev; echo "${COMPREPLY[*]}"' \
  bash "$prefix/share/bash-completion/completions/zev")
[[ $reply == reorg ]] || fail "installed bash completion offered \"$reply\""
if command -v zsh >/dev/null 2>&1; then
  reply=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D
    print -r -- $_comps[zev]' zsh "$prefix/share/zsh/site-functions")
  [[ $reply == _zev ]] || fail "zsh did not find _zev on the installed fpath: \"$reply\""
fi
if command -v fish >/dev/null 2>&1; then
  # fish loads a command's completion on demand once the command exists.
  reply=$(XDG_DATA_DIRS="$prefix/share" fish -c 'source $argv[1]; complete -C"zev re"' \
    "$prefix/share/zev/zev.fish" | cut -f1)
  [[ $reply == reorg ]] || fail "fish did not load the installed completion: \"$reply\""
fi

# A Debian package made from the same build directory afterwards (CPack
# installs into a staging directory of its own through the same install
# script) leaves the manifest of this install as it was, so that uninstall
# still removes these files, not the package's.
if command -v cpack >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1; then
  cp -p -- "$manifest" "$scratch/manifest.installed"
  if ! (cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    fail "cpack -G DEB failed"
  fi
  cmp -s -- "$manifest" "$scratch/manifest.installed" ||
    fail "the package build rewrote install_manifest.txt: $(head -n 3 "$manifest")"
else
  echo "cpack or dpkg-shlibdeps (dpkg-dev) is missing: no package built before the uninstall"
fi

# Uninstall: everything listed goes, and the functions' own directory with it;
# a second run finds nothing to remove and still succeeds.
cmake -DMANIFEST="$manifest" -P "$source_dir/cmake/uninstall.cmake" || fail "uninstall failed"
for file in "${files[@]}"; do
  [[ ! -e $prefix/$file ]] || fail "uninstall left $file"
done
[[ ! -e $prefix/share/zev ]] || fail "uninstall left share/zev"
left=$(find "$prefix" ! -type d)
[[ -z $left ]] || fail "uninstall left files: $left"
cmake -DMANIFEST="$manifest" -P "$source_dir/cmake/uninstall.cmake" >/dev/null ||
  fail "a second uninstall failed"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install and uninstall: all checks passed"
