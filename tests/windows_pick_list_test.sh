#!/usr/bin/env bash
# The Windows build's pick list on Wine's console, in tmux: zev.exe runs in
# a tmux window of its own (a private server socket), where Wine gives it a
# console on the window's terminal. A fixture drive F: holds three
# directories named tools, scanned by zev.exe itself; `zev cd tools` shows
# the list; Down and Enter pick the second (the path printed, or written to
# the ZEVCWD file), Escape and Ctrl-C leave without a choice (status 16).
# After each way out the program's own line is seen on the screen.
# Wine's console cannot show the rest (the console view's tests in
# src/ui/win32console/ show it against a double): it never draws the
# earlier screen buffer again when the list's own buffer ends (the shell's
# lines from before the list were never its own, and a program that leaves
# the list's buffer active looks the same), it reports no change of the
# window's size, a Ctrl-C reaches the program as a signal, not as a key
# (the view turns it into the key), and there is no Ctrl-Break key.
# Runs in a Wine prefix of its own without the Z: drive. Exit 77 (skipped)
# without tmux or Wine, or when Wine gives no console in tmux.
#   windows_pick_list_test.sh ZEV_EXE WINE64
set -uo pipefail

zev_exe=${1:?usage: windows_pick_list_test.sh ZEV_EXE WINE64}
wine=${2:-}
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi
# In /tmp, not $TMPDIR: the tmux sockets in the scratch folder need a short
# path.
# shellcheck source-path=SCRIPTDIR source=windows/wine_scratch.sh
source "$(dirname "$0")/windows/wine_scratch.sh" winpick /tmp
socket=
tmux_() { tmux -S "$socket" -f /dev/null "$@"; }
own_cleanup() {
  [[ -n $socket ]] && tmux_ kill-server 2>/dev/null
}

mkdir -p "$scratch/drive"/{alpha,beta,gamma}/tools
wine_boot F "$scratch/drive"
c=$WINEPREFIX/drive_c
mkdir -p "$c/zev/bin" "$c/zevdb"
cp -- "$zev_exe" "$c/zev/bin/zev.exe"
zev='C:\zev\bin\zev.exe'
export ZEVDIR='C:\zevdb'
if ! "$wine" "$zev" scan f </dev/null >"$scratch/scan.out" 2>&1 ||
  grep -q 'not processed' "$scratch/scan.out"; then
  fail "SCAN of the fixture drive: $(tr -d '\r' <"$scratch/scan.out")"
  exit 1
fi
candidates=$("$wine" "$zev" --list tools </dev/null 2>&1 | tr -d '\r' | sort | tr '\n' ' ')
if [[ $candidates != 'F:'?'alpha'?'tools F:'?'beta'?'tools F:'?'gamma'?'tools ' ]]; then
  fail "the candidates of tools: '$candidates'; SCAN said: $(tr -d '\r' <"$scratch/scan.out")"
  exit 1
fi

# Without a console (no terminal, in a session of its own; input and output
# redirected): no list, the line that says why, status 16, and no wait for
# a key.
detach=()
command -v setsid >/dev/null && detach=(setsid -w)
"${detach[@]}" timeout 60 "$wine" "$zev" cd tools </dev/null >"$scratch/none.out" 2>&1
got=$?
none=$(tr -d '\r' <"$scratch/none.out")
[[ $got == 16 && $none == *'No console to read the pick list'*'status 8100'* ]] ||
  fail "without a console: status $got, said '$none'"

# start NAME [ENV...]: zev.exe cd tools (or the arguments in $run) in a new
# 80x25 window, after three numbered lines; when it ends, its status is
# written to NAME.status and channel NAME is signalled. The window's shell
# outlives a Ctrl-C (its trap); zev.exe takes it. Each window has a server
# of its own, so that a server still shutting down never meets the next.
run=(cd tools)
start() {
  local name=$1
  shift
  [[ -n $socket ]] && tmux_ kill-server 2>/dev/null
  socket=$scratch/$name.sock
  {
    echo "trap : INT"
    printf '%s\n' "printf 'line %s\\n' 1 2 3"
    printf 'env'
    printf " %q" "$@" "$wine" "$zev" "${run[@]}"
    echo
    printf 'echo $? >%q\n' "$scratch/$name.status"
    printf 'tmux -S %q wait-for -S %q\n' "$socket" "$name"
    echo "exec sleep 100000"
  } >"$scratch/$name.sh"
  tmux_ new-session -d -x 80 -y 25 -s t "sh $scratch/$name.sh"
}
screen() { tmux_ capture-pane -p -t t; }
# Waits until the list is drawn: the program gives no other sign that it
# reads keys. False after a minute.
wait_for_list() {
  local i
  for ((i = 0; i < 1200; i++)); do
    # Wine's console reaches tmux row by row: the list is there once its
    # frame is whole, top and bottom.
    local shown
    shown=$(screen)
    if grep -q '^╒ Pick a directory ═' <<<"$shown" && grep -q '^╘.*╛' <<<"$shown"; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}
# ends NAME: waits for zev.exe to end (the window's channel NAME), at most
# a minute; the screen then.
ends() {
  timeout 60 tmux -S "$socket" -f /dev/null wait-for "$1" || fail "$1: zev.exe did not end"
  screen >"$scratch/$1.screen"
}

# status NAME CODE: zev.exe's exit status in window NAME was CODE.
status() {
  local got
  got=$(cat "$scratch/$1.status" 2>/dev/null)
  [[ $got == "$2" ]] || fail "$1: exit status '$got', expected $2"
}

# Whether Wine gives a program a console on tmux's terminal at all: the
# version line, written to the console.
run=(--version)
start probe
timeout 60 tmux -S "$socket" -f /dev/null wait-for probe
if ! screen | grep -q '^zev 1\.'; then
  echo "SKIP: Wine's console does not reach the terminal in tmux; the screen was:"
  screen
  exit 77
fi
run=(cd tools)

# The list as Wine's console draws it: the frame, the three candidates.
start list
wait_for_list || fail "no list on the screen: $(screen)"
shown=$(screen)
for row in 2:'alpha' 3:'beta' 4:'gamma'; do
  line=$(sed -n "${row%%:*}p" <<<"$shown")
  [[ $line == "│ F:\\${row#*:}\\tools "* ]] || fail "row ${row%%:*} of the list: '$line'"
done
[[ $(sed -n 5p <<<"$shown") == '╘'*'(c) ZEV contributors'*'╛' ]] || fail "the list's bottom edge"

# The console's colours as the terminal shows them: the current item black
# on light grey, the others bright white on blue.
colours() { tmux_ capture-pane -p -e -t t | sed -n "$1p"; }
highlight=$'\e\[30m\e\[47m F:.alpha.tools'
plain=$'\e\[97m\e\[44m. F:.beta.tools'
[[ $(colours 2) =~ $highlight ]] || fail "row 2 is not black on grey: $(colours 2 | od -c | head -n 3)"
[[ $(colours 3) =~ $plain ]] || fail "row 3 is not bright white on blue: $(colours 3 | od -c | head -n 3)"

# Down moves the highlight; Enter picks the second candidate, printed.
tmux_ send-keys -t t Down
current=$'\e\[30m\e\[47m F:.beta.tools'
moved=
for ((i = 0; i < 1200; i++)); do
  if [[ $(colours 3) =~ $current ]]; then
    moved=yes
    break
  fi
  sleep 0.05
done
[[ -n $moved ]] || fail "Down: row 3 is not highlighted: $(colours 3 | od -c | head -n 3)"
tmux_ send-keys -t t Enter
ends list
status list 0
grep -q '^F:\\beta\\tools' "$scratch/list.screen" ||
  fail "Down Enter: the path printed is not F:\\beta\\tools: $(head -n 2 "$scratch/list.screen")"

# The same with the hand-off file of zev.cmd: the path written to it, with
# CR LF.
: >"$c/handoff"
start handoff ZEVCWD='C:\handoff'
wait_for_list || fail "hand-off: no list"
tmux_ send-keys -t t Down Enter
ends handoff
status handoff 0
bytes() { od -An -c | tr -s ' \n' ' '; }
handed=$(bytes <"$c/handoff")
expected=$(printf 'F:\\beta\\tools\r\n' | bytes)
[[ $handed == "$expected" ]] || fail "hand-off: the file holds '$handed', not '$expected'"

# Escape and Ctrl-C: no choice, status 16, and the line that says so.
for key in Escape C-c; do
  start "quit-$key"
  wait_for_list || fail "$key: no list"
  tmux_ send-keys -t t Down "$key"
  ends "quit-$key"
  status "quit-$key" 16
  grep -q 'No choice was made' "$scratch/quit-$key.screen" || fail "$key: no line of the ending"
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
