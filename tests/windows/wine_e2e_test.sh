#!/usr/bin/env bash
# The windows build end to end under Wine, one behaviour group a run:
#   wine_e2e_test.sh GROUP BUILD_DIR WINE64 ZEV_EXE DBCHECK_EXE STOP_RUN_EXE [LINUX_ZEV]
# GROUP is one of
#   Scan     SCAN of a fixture drive gives the records the Linux build gives
#            for the same tree (LongPath and Description; ShortPath too,
#            case-blind, where every name is a valid 8.3 name), takes C: and
#            the fixture drive as fixed disks, R: (a CD-ROM in the prefix's
#            registry) with /CDROM only, and N: (a network drive) never;
#   Cd       CD by a name (one match: changed at once, the hand-off file
#            holds the path), by a short name, by a path;
#   MdRd     MD and RD add and remove the record and keep the search file in
#            step (a CD after them finds the change and writes nothing);
#   Reorg    REORG after RD leaves the same records, renumbered;
#   Writers  two MDs at once, and one held in its update while another waits
#            at ZEV.LCK: serialised, nothing lost.
# Each group has a fixture drive of its own (F: to J:, links of the build's
# Wine prefix made by cmake/wine_prefix.cmake into BUILD_DIR/wine_drives) and
# a scratch folder BUILD_DIR/wine-e2e/GROUP (T:\wine-e2e\GROUP under Wine),
# both made afresh here. The database files are read straight from ZEV.DAT
# (slot 0 the header, then the 359-byte records) and checked by the build's
# zev-dbcheck. Exit 77 (skipped) when the Linux build's zev is not there
# (Scan only).
set -uo pipefail
# Bytes, not characters: ${name^^} upper-cases ASCII only (as the DOS case
# map does) and the patterns below match bytes 128-255 one by one.
export LC_ALL=C

group=${1:?usage: wine_e2e_test.sh GROUP BUILD_DIR WINE64 ZEV_EXE DBCHECK_EXE STOP_RUN_EXE [LINUX_ZEV]}
build=${2:?} wine=${3:?} zev_exe=${4:?} dbcheck_exe=${5:?} stop_run_exe=${6:?} linux_zev=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../cmake/wine_run.sh
prefix=$build/wineprefix

case $group in
  Scan) letter=F ;;
  Cd) letter=G ;;
  MdRd) letter=H ;;
  Reorg) letter=I ;;
  Writers) letter=J ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
lower=${letter,,}
drive=$build/wine_drives/$lower
scratch=$build/wine-e2e/$group
wscratch="T:\\wine-e2e\\$group"
if [[ ! -L $prefix/dosdevices/$lower: ]]; then
  echo "FAIL: $prefix has no drive $letter: (cmake/wine_prefix.cmake makes it)"
  exit 1
fi
rm -rf -- "$scratch" && mkdir -p -- "$scratch/db" || exit 1
find "$drive" -mindepth 1 -delete || exit 1

# wrun PROGRAM ARGUMENTS...: a Windows program under Wine in the build's
# prefix. Wine reads the host's file names in the locale's character set:
# UTF-8, whatever this script's own locale is.
wrun() { LC_ALL=C.UTF-8 sh "$runner" "$prefix" "$wine" "$@"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# wz ARGUMENTS...: zev.exe under Wine in the fixture drive's root with the
# group's database; sets out, err and rc (CR LF kept in out and err).
# WZ_ENV holds more NAME=VALUE words for the run.
WZ_ENV=()
wz() {
  (cd -- "${WZ_CWD:-$drive}" &&
    export ZEVDIR="$wscratch\\db" ${WZ_ENV[@]+"${WZ_ENV[@]}"} &&
      wrun "$zev_exe" "$@") >"$scratch/out" 2>"$scratch/err"
  rc=$?
  out=$(cat -- "$scratch/out") err=$(cat -- "$scratch/err")
}
# wz_ok WHAT ARGUMENTS...: wz, and a failure unless it ended with 0.
wz_ok() {
  local what=$1
  shift
  wz "$@"
  [[ $rc == 0 ]] || fail "$what: zev $* ended with $rc: $out $err"
}

# records DB_DIR: the live records of DB_DIR/ZEV.DAT, one a line as
# LongPath TAB ShortPath TAB Description, in slot order.
records() {
  perl -e '
    binmode STDIN; binmode STDOUT; local $/; my $d = <STDIN>;
    for (my $at = 359; $at + 359 <= length $d; $at += 359) {
      my $slot = substr($d, $at, 359);
      next if substr($slot, 0, 4) ne "\0\0\0\0";
      my @f = map { substr($slot, $_ + 1, ord substr($slot, $_, 1)) } (4, 260, 328);
      print join("\t", @f), "\n";
    }' <"$1/ZEV.DAT"
}
# slots DB_DIR: how many record slots ZEV.DAT has (live or deleted).
slots() { echo $(($(stat -c %s -- "$1/ZEV.DAT") / 359 - 1)); }

# sound WHAT: the group's database passes zev-dbcheck (under Wine).
sound() {
  local report
  report=$(wrun "$dbcheck_exe" --one-entry-per-key "$wscratch\\db\\ZEV" 2>&1)
  [[ $? == 0 ]] || fail "$1: zev-dbcheck: $report"
}

# handoff WHAT EXPECTED ARGUMENTS...: zev cd ARGUMENTS with ZEVCWD naming an
# empty file, which then holds EXPECTED (a Windows path) and the line end
# HANDOFF_END (CR LF: the line cmd.exe reads).
HANDOFF_END=$'\r\n'
handoff() {
  local what=$1 expected=$2
  shift 2
  : >"$scratch/handoff"
  WZ_ENV+=("ZEVCWD=$wscratch\\handoff")
  wz "$@"
  unset 'WZ_ENV[-1]'
  local got
  got=$(cat -- "$scratch/handoff"; echo .)
  got=${got%.}
  [[ $rc == 0 ]] || fail "$what: zev $* ended with $rc: $out $err"
  [[ $got == "$expected$HANDOFF_END" ]] ||
    fail "$what: zev $* handed off $(printf %q "$got"), expected $(printf %q "$expected$HANDOFF_END")"
}

# Whether NAME is a valid 8.3 name, case-blind: its own short name (a base
# of 1 to 8 and an extension of up to 3 of A-Z, 0-9, the marks below and
# bytes 128-255).
name83=$'[A-Z0-9_$~!#%&\'()@^`{}\x80-\xff-]'
valid83() {
  [[ ${1^^} =~ ^${name83}{1,8}(\.${name83}{1,3})?$ ]]
}
# Whether every name of the DOS path PATH (after its drive) is valid 8.3.
all83() {
  local rest=${1#?:\\} part parts
  [[ -z $rest ]] && return 0
  # shellcheck disable=SC2141  # the names are split at backslashes
  IFS='\' read -r -a parts <<<"$rest"
  for part in "${parts[@]}"; do valid83 "$part" || return 1; done
  return 0
}

mk() { mkdir -p -- "$drive/$1"; }
des() { mkdir -p -- "$drive/$1" && printf '%b' "$2" >"$drive/$1/ZEV.DES"; }

scan_group() {
  if [[ -z $linux_zev || ! -x $linux_zev ]]; then
    echo "SKIP: the Linux build's zev (ZEV_LINUX_BINARY, '$linux_zev') is not there: build the debug preset first"
    exit 77
  fi
  # Long names, blanks, valid 8.3 names in both cases, non-ASCII UTF-8,
  # descriptions, eight levels.
  mk "Program Files/Common Files/System Tools"
  mk "DOCS/API"
  mk "src/lib/core/detail"
  mk "README.TXT"
  mk "Mixed.Ext/Inner"
  mk "x1234567/y12345678/ABC.DEFG"
  mk "name with  two  blanks/and one more"
  mk "with.many.dots.in.it"
  mk "Long Directory Name With Many Words/Second Level/third level/4th/5th/6/7/8"
  mk "Ünïcödé Ordner/Unterordner"
  mk "日本語のフォルダ/テスト"
  mk "ÆØÅ/æøå"
  mk "tilde~1/a_b-c\$d"
  des "" 'Fixture drive F\r\n'
  des "DOCS" 'Documentation of the project and its API\r\nsecond line'
  des "Program Files" 'Programs\n'
  des "Ünïcödé Ordner" 'Beschreibung: Äpfel und Öl\r\n'
  des "src/lib" '   leading blanks kept?\n'
  des "日本語のフォルダ" '日本語の説明\n'

  env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 ZEVDRIVES="F=$drive" ZEVDIR="$scratch/db-linux" \
    sh -c 'mkdir -p "$ZEVDIR" && exec "$0" scan F' "$linux_zev" >"$scratch/linux.out" 2>&1 ||
    fail "the Linux build's scan: $(cat "$scratch/linux.out")"
  wz_ok "scan F" scan F
  [[ $out == *"Accessing drive F"* ]] || fail "scan F: no line for F: $out"
  records "$scratch/db-linux" | sort >"$scratch/linux.records"
  records "$scratch/db" | sort >"$scratch/windows.records"
  local n
  n=$(wc -l <"$scratch/linux.records")
  ((n >= 30)) || fail "the Linux build recorded only $n directories"

  # The same LongPath and Description for every directory.
  diff <(cut -f1,3 "$scratch/linux.records") <(cut -f1,3 "$scratch/windows.records") \
    >"$scratch/long.diff" || fail "LongPath or Description differ (< Linux, > Windows):
$(cat "$scratch/long.diff")"
  # The same ShortPath, case-blind, where every name is valid 8.3 (and then
  # it is the LongPath itself); elsewhere a valid 8.3 path of its own.
  local long short linux_short
  declare -A linux_shorts=()
  while IFS=$'\t' read -r long short _; do
    linux_shorts[$long]=$short
  done <"$scratch/linux.records"
  declare -A seen=()
  local compared=0
  while IFS=$'\t' read -r long short _; do
    linux_short=${linux_shorts[$long]-}
    if all83 "$long"; then
      compared=$((compared + 1))
      [[ ${short^^} == "${linux_short^^}" && ${short^^} == "${long^^}" ]] ||
        fail "ShortPath of $long: '$short' under Wine, '$linux_short' on Linux"
    else
      all83 "$short" && ((${#short} <= 67)) || fail "ShortPath of $long: '$short' is no 8.3 path"
    fi
    [[ -z ${seen[${short^^}]-} ]] || fail "ShortPath $short of $long is also ${seen[${short^^}]}'s"
    seen[${short^^}]=$long
  done <"$scratch/windows.records"
  ((compared >= 8)) || fail "only $compared paths of valid 8.3 names were compared"
  sound "scan F"

  # Classes: C: (the prefix's drive_c) and the fixture drive are fixed disks
  # (6), which SCAN takes. R: is a CD-ROM (12) in the prefix's registry,
  # taken with /CDROM only (not with /FLOPPY); N: a network drive (11),
  # never taken.
  taken() {  # taken WHAT LETTERS: each of LETTERS has its drive line
    local d
    for d in $2; do
      [[ $out == *"Accessing drive $d "* ]] || fail "$1: drive $d not taken: $out"
    done
  }
  refused() {  # refused WHAT LETTERS: each of LETTERS has the not-processed line
    local d
    for d in $2; do
      [[ $out == *"Drive $d not processed (invalid drive-type)"* ]] || fail "$1: drive $d taken: $out"
    done
  }
  wz_ok "scan C F N R" scan C F N R
  taken "scan C F N R" "C F"
  refused "scan C F N R" "N R"
  wz_ok "scan /CDROM N R" scan /CDROM N R
  taken "scan /CDROM N R" "R"
  refused "scan /CDROM N R" "N"
  wz_ok "scan /FLOPPY N R" scan /FLOPPY N R
  refused "scan /FLOPPY N R" "N R"
}

cd_group() {
  mk "Projects/Website/src"
  mk "Projects/Tools"
  mk "Long Directory Name/deep inside"
  mk "Ünïcödé/Inhalt"
  wz_ok "scan G" scan G
  records "$scratch/db" >"$scratch/records"
  # One match by name: changed at once, from another directory too.
  handoff "by name" 'G:\Projects\Website' cd website
  WZ_CWD=$drive/Projects/Tools handoff "by name from elsewhere" 'G:\Long Directory Name\deep inside' cd deep
  # By the short name the database holds for a long one.
  local short
  short=$(awk -F'\t' '$1 == "G:\\Long Directory Name" { print $2 }' "$scratch/records")
  [[ -n $short && $short != 'G:\Long Directory Name' ]] ||
    fail "no short name of its own for G:\\Long Directory Name: '$short'"
  local deep
  deep=$(awk -F'\t' '$1 == "G:\\Long Directory Name\\deep inside" { print $2 }' "$scratch/records")
  [[ $deep == "$short\\"* ]] || fail "short path of G:\Long Directory Name\deep inside: '$deep'"
  handoff "by short path" 'G:\Long Directory Name\deep inside' cd "$deep"
  handoff "by short name" 'G:\Long Directory Name' cd "${short#G:\\}"
  # By a path: absolute (in another case too) and relative.
  handoff "by absolute path" 'G:\Projects\Website\src' cd 'G:\Projects\Website\src'
  handoff "by absolute path in another case" 'G:\Projects\Website\src' cd 'g:\PROJECTS\WEBSITE\SRC'
  WZ_CWD=$drive/Projects handoff "by relative path" 'G:\Projects\Website\src' cd 'Website\src'
  # A non-ASCII name, handed off as its UTF-8 bytes with no line end (as
  # PowerShell's function asks).
  WZ_ENV=(ZEV_HANDOFF=utf8)
  HANDOFF_END=
  handoff "by a non-ASCII name" 'G:\Ünïcödé\Inhalt' cd inhalt
  HANDOFF_END=$'\r\n'
  WZ_ENV=()
}

mdrd_group() {
  mk "work/old"
  wz_ok "scan H" scan H
  local before
  # MD of a path, and of a long name with a blank where it stands.
  wz_ok "md" md 'H:\work\NEWDIR'
  [[ -d $drive/work/NEWDIR ]] || fail "md: H:\\work\\NEWDIR not made"
  WZ_CWD=$drive/work wz_ok "md" md "Neuer Ordner"
  [[ -d "$drive/work/Neuer Ordner" ]] || fail "md: H:\\work\\Neuer Ordner not made"
  records "$scratch/db" >"$scratch/records"
  # The long path as the directory spells it (as SCAN would record it), the
  # short one in upper case.
  grep -qxF $'H:\\work\\NEWDIR\tH:\\WORK\\NEWDIR\t' "$scratch/records" ||
    fail "md: no record H:\\work\\NEWDIR: $(cat "$scratch/records")"
  grep -q $'^H:\\\\work\\\\Neuer Ordner\tH:\\\\WORK\\\\[^ \t\\]*\t$' "$scratch/records" ||
    fail "md: no record of H:\\work\\Neuer Ordner with a short path: $(cat "$scratch/records")"
  sound "after md"
  # The search file is in step: CD finds both at once and writes nothing.
  before=$(cd "$scratch/db" && md5sum ZEV.*)
  handoff "cd after md" 'H:\work\NEWDIR' cd newdir
  handoff "cd after md" 'H:\work\Neuer Ordner' cd neuer
  [[ $(cd "$scratch/db" && md5sum ZEV.*) == "$before" ]] ||
    fail "cd after md wrote the database files: the search file was not in step"

  wz_ok "rd" rd 'H:\work\NEWDIR'
  [[ ! -e $drive/work/NEWDIR ]] || fail "rd: H:\\work\\NEWDIR still there"
  records "$scratch/db" >"$scratch/records"
  ! grep -q '^H:\\work\\NEWDIR' "$scratch/records" || fail "rd: the record is still there"
  [[ $(wc -l <"$scratch/records") == 4 ]] || fail "rd: records left: $(cat "$scratch/records")"
  sound "after rd"
  before=$(cd "$scratch/db" && md5sum ZEV.*)
  wz --list newdir
  [[ $out != *NEWDIR* ]] || fail "--list after rd still offers it: $out"
  handoff "cd after rd" 'H:\work\old' cd old
  [[ $(cd "$scratch/db" && md5sum ZEV.*) == "$before" ]] ||
    fail "cd after rd wrote the database files: the search file was not in step"
}

reorg_group() {
  local i
  for i in 1 2 3 4 5 6; do mk "Level One $i/Level Two $i/L3"; done
  des "Level One 2" 'Second tree\r\n'
  wz_ok "scan I" scan I
  wz_ok "rd" rd 'I:\Level One 3\Level Two 3\L3'
  wz_ok "rd" rd 'I:\Level One 5\Level Two 5\L3'
  records "$scratch/db" | sort >"$scratch/before"
  local slots_before
  slots_before=$(slots "$scratch/db")
  (($(wc -l <"$scratch/before") < slots_before)) || fail "rd left no deleted slot to reorganise"
  wz_ok "reorg" reorg
  records "$scratch/db" | sort >"$scratch/after"
  diff "$scratch/before" "$scratch/after" >"$scratch/reorg.diff" ||
    fail "reorg changed the records: $(cat "$scratch/reorg.diff")"
  [[ $(slots "$scratch/db") == $(wc -l <"$scratch/after") ]] ||
    fail "reorg left deleted slots: $(slots "$scratch/db") slots, $(wc -l <"$scratch/after") records"
  local f
  for f in ZEV.SAV ZEV.NEW; do [[ ! -e $scratch/db/$f ]] || fail "reorg left $f"; done
  sound "after reorg"
  handoff "cd after reorg" 'I:\Level One 6\Level Two 6' cd 'two 6'
  # A second REORG changes nothing.
  local dat
  dat=$(md5sum <"$scratch/db/ZEV.DAT")
  wz_ok "reorg again" reorg
  [[ $(md5sum <"$scratch/db/ZEV.DAT") == "$dat" ]] || fail "a second reorg changed ZEV.DAT"
}

# held ID NAME:N ARGUMENTS...: zev.exe ARGUMENTS started by zev-stop-run,
# held at NAME:N; its report line is read from fd ${ID}_out, and a line to
# it goes to fd ${ID}_in.
held() {
  local id=$1 at=$2
  shift 2
  mkfifo -- "$scratch/$id.in" "$scratch/$id.out" || exit 1
  (cd -- "$drive" &&
    ZEVDIR="$wscratch\\db" wrun "$stop_run_exe" \
      "$wscratch\\$id.stdout" "$wscratch\\$id.stderr" "$at" "$(winpath "$zev_exe")" "$@") \
    <"$scratch/$id.in" >"$scratch/$id.out" 2>"$scratch/$id.err" &
  eval "exec {${id}_in}>\"\$scratch/\$id.in\" {${id}_out}<\"\$scratch/\$id.out\""
}
# The Windows path of a file of the build directory (on T:).
winpath() {
  local rel=${1#"$build"/}
  echo "T:\\${rel//\//\\}"
}
# report ID: the next line zev-stop-run printed for ID (CR dropped).
report() {
  local fd=${1}_out line
  IFS= read -r line <&"${!fd}" || line="(no report: $(cat "$scratch/$1.err"))"
  echo "${line%$'\r'}"
}
tell() {
  local fd=${1}_in
  echo "$2" >&"${!fd}"
}

writers_group() {
  local i
  for i in 1 2 3; do mk "tree$i/leaf$i"; done
  wz_ok "scan J" scan J
  # Two MDs started together.
  (cd "$drive" && ZEVDIR="$wscratch\\db" wrun "$zev_exe" md 'J:\TOGETHER1') \
    >"$scratch/t1.out" 2>&1 &
  local p1=$!
  (cd "$drive" && ZEVDIR="$wscratch\\db" wrun "$zev_exe" md 'J:\TOGETHER2') \
    >"$scratch/t2.out" 2>&1 &
  local p2=$!
  wait "$p1" || fail "md J:\\TOGETHER1 beside another: $(cat "$scratch/t1.out")"
  wait "$p2" || fail "md J:\\TOGETHER2 beside another: $(cat "$scratch/t2.out")"
  records "$scratch/db" >"$scratch/records"
  for i in 1 2; do
    grep -q "^J:\\\\TOGETHER$i"$'\t' "$scratch/records" || fail "md J:\\TOGETHER$i beside another: lost"
  done
  sound "after two mds together"

  # One MD held before its first write to ZEV.DAT, with the writer lock
  # held: a second MD is refused the lock (it stops at its first refused
  # request), waits when let go, and ends once the first has.
  held first ZEV.DAT:1 md 'J:\FIRST'
  local r
  r=$(report first)
  if [[ $r != stopped ]]; then
    fail "the first md did not stop before writing ZEV.DAT: $r"
    return
  fi
  held second ZEV.LCK:1 md 'J:\SECOND'
  r=$(report second)
  if [[ $r != stopped ]]; then
    fail "the second md was never refused a lock while the first held it: $r"
    tell first go
    return
  fi
  tell second go
  tell first go
  r=$(report first)
  [[ $r == "ended 0" ]] || fail "the first md: $r $(cat "$scratch/first.stdout" "$scratch/first.stderr")"
  r=$(report second)
  [[ $r == "ended 0" ]] || fail "the second md: $r $(cat "$scratch/second.stdout" "$scratch/second.stderr")"
  wait
  records "$scratch/db" >"$scratch/records"
  for d in FIRST SECOND TOGETHER1 TOGETHER2 tree1 tree2 tree3; do
    grep -q "^J:\\\\$d"$'\t' "$scratch/records" || fail "J:\\$d lost: $(cat "$scratch/records")"
  done
  [[ $(wc -l <"$scratch/records") == 11 ]] || fail "records: $(cat "$scratch/records")"
  sound "after the held md"
  handoff "cd after both" 'J:\SECOND' cd second
}

case $group in
  Scan) scan_group ;;
  Cd) cd_group ;;
  MdRd) mdrd_group ;;
  Reorg) reorg_group ;;
  Writers) writers_group ;;
esac

if ((failures > 0)); then exit 1; fi
echo "windows.E2e$group: every check passed under Wine"
