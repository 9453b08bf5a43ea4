#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from BUILD_DIR (or
# the .deb given as the second argument), its control fields read with
# dpkg-deb -I, checked with lintian where it is installed, its files unpacked
# with dpkg-deb -x into a scratch directory, and the unpacked binary and
# manual page run from there.
#   package_test.sh BUILD_DIR [PACKAGE.deb]
# Exit 77 (skipped) when dpkg-deb, cpack, man, readelf or ldd is missing.
set -uo pipefail

build=${1:?usage: package_test.sh BUILD_DIR [PACKAGE.deb]}
given=${2:-}

for tool in dpkg-deb man readelf ldd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (apt-get install dpkg-dev man-db binutils)"
    exit 77
  fi
done
if [[ -z $given ]] && ! command -v cpack >/dev/null 2>&1; then
  echo "SKIP: cpack is not installed"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zev-package.XXXXXXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [[ -n $given ]]; then
  deb=$given
else
  # The package is staged through the build directory's install script; the
  # manifest that its uninstall target reads stays as the last install left it.
  manifest=$build/install_manifest.txt
  manifest_before=$(cat -- "$manifest" 2>/dev/null || echo none)
  if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
  fi
  debs=("$scratch"/out/*.deb)
  if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack made no single .deb: ${debs[*]}"
    exit 1
  fi
  deb=${debs[0]}
  [[ $(cat -- "$manifest" 2>/dev/null || echo none) == "$manifest_before" ]] ||
    fail "cpack rewrote $manifest"
fi

# Control fields: section, maintainer and description (the dependencies are
# checked against the unpacked binary below).
info=$(dpkg-deb -I "$deb") || fail "dpkg-deb -I $deb"
echo "$info"
[[ $(dpkg-deb -f "$deb" Package) == zev ]] || fail "Package is not zev"
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "Section is not utils"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"
[[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "no Description"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"
for file in usr/bin/zev \
  usr/share/man/man1/zev.1.gz \
  usr/share/doc/zev/copyright \
  usr/share/doc/zev/changelog.gz \
  usr/share/bash-completion/completions/zev \
  usr/share/zsh/site-functions/_zev \
  usr/share/fish/vendor_completions.d/zev.fish \
  usr/share/zev/zev.sh \
  usr/share/zev/zev.fish \
  usr/share/systemd/user/zev-scan.service \
  usr/share/systemd/user/zev-scan.timer; do
  [[ -f $root/$file ]] || fail "missing /$file"
done
grep -qxF 'ExecStart="/usr/bin/zev" scan' "$root/usr/share/systemd/user/zev-scan.service" ||
  fail "zev-scan.service does not run /usr/bin/zev"
[[ -x $root/usr/bin/zev ]] || fail "/usr/bin/zev is not executable"
[[ ! -e $root/usr/share/man/man1/zev.1 ]] || fail "the manual page is not compressed"
grep -q 'Copyright.*[0-9]\{4\}.*ZEV contributors' "$root/usr/share/doc/zev/copyright" ||
  fail "the copyright file has no copyright notice"
gzip -t "$root/usr/share/man/man1/zev.1.gz" "$root/usr/share/doc/zev/changelog.gz" ||
  fail "a compressed file of the package is damaged"

# Depends, worked out by dpkg-shlibdeps, names the package of every shared
# library the binary needs (the C library always; libstdc++ and ncurses only
# where the build leaves them shared, not when they are linked into zev) and
# none of these that it does not need.
depends=$(dpkg-deb -f "$deb" Depends)
depends_on() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
# The package that owns the library file $1 (dpkg may know it under /usr or
# without it).
owner_of() {
  local path candidate found
  for path in "$1" "$(realpath "$1")"; do
    for candidate in "$path" "/usr$path" "${path#/usr}"; do
      found=$(dpkg -S "$candidate" 2>/dev/null | head -n 1) && [[ -n $found ]] &&
        echo "${found%%:*}" && return 0
    done
  done
  return 1
}
binary=$root/usr/bin/zev
loaded=$(ldd "$binary") || fail "ldd $binary"
needed_packages=" "
for soname in $(readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
  path=$(awk -v name="$soname" '($1 == name && $2 == "=>") {print $3} ($1 ~ ("/" name "$")) {print $1}' <<<"$loaded" | head -n 1)
  if [[ -z $path ]] || ! package=$(owner_of "$path"); then
    fail "no installed package holds $soname, which zev needs"
    continue
  fi
  needed_packages+="$package "
  depends_on "$package" || fail "Depends lacks $package (for $soname): $depends"
done
[[ $needed_packages == *" libc6 "* ]] || fail "zev needs no C library: $needed_packages"
for package in libstdc++6 libgcc-s1 libncursesw6 libtinfo6; do
  if depends_on "$package" && [[ $needed_packages != *" $package "* ]]; then
    fail "Depends names $package, which zev does not need (it needs$needed_packages)"
  fi
done

# The presets' packages link the system's shared libraries (as Debian's
# policy asks; only the source install links static copies, for start-up
# time), so Depends names them.
for package in libstdc++6 libncursesw6; do
  depends_on "$package" || fail "Depends lacks $package: the package carries a static copy ($depends)"
done

# lintian, where it is installed: no error.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' >"$scratch/lintian.log"
  status=${PIPESTATUS[0]}
  cat "$scratch/lintian.log"
  ((status == 0)) || fail "lintian reported errors (exit code $status)"
else
  echo "lintian is not installed: the package is not checked against Debian's policy"
fi

# The shell functions run the packaged binary.
grep -qF ': "${ZEV_PROGRAM:=/usr/bin/zev}"' "$root/usr/share/zev/zev.sh" ||
  fail "zev.sh does not default ZEV_PROGRAM to /usr/bin/zev"
grep -qF "set -g ZEV_PROGRAM '/usr/bin/zev'" "$root/usr/share/zev/zev.fish" ||
  fail "zev.fish does not default ZEV_PROGRAM to /usr/bin/zev"

version=$("$root/usr/bin/zev" --version 2>&1)
code=$?
[[ $code -eq 0 && $version == "zev 1.12" ]] ||
  fail "unpacked zev --version printed \"$version\" with exit code $code, not \"zev 1.12\" and 0"

# The manual page renders (man writes plain text to a pipe), and names every
# command, switch, variable and file.
pages=("$root"/usr/share/man/man1/zev.1*)
page=$(MANWIDTH=100 man -l "${pages[0]}" 2>"$scratch/man.err")
[[ -s $scratch/man.err ]] && fail "man -l reported: $(cat "$scratch/man.err")"
[[ $page == *"zev - change directory"* ]] || fail "man -l did not render the page"
for word in 'zev cd' 'zev md' 'zev rd' 'zev scan' 'zev reorg' chdir mkdir rmdir /CDROM /FLOPPY '/?' --help -h --version \
  ZEVDRIVES ZEVDIR ZEVCWD ZEVLFN ZEVPRM ZEVREM ZEVSKIP ZEV_PROGRAM \
  ZEV.DES ZEV.DAT ZEV.IX ZEV.LCK ZEV.SAV ZEV.NEW \
  'EXIT STATUS' ' 16 ' ' 255 ' 'PICK LIST' Escape 'SHELL FUNCTION' EXAMPLES; do
  [[ $page == *"$word"* ]] || fail "the manual page does not mention \"$word\""
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $deb: all checks passed"
