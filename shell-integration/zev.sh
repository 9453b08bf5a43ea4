# zev: the shell function that makes "zev cd NAME" change the shell's own
# directory. A program cannot change its parent's directory, so the function
# gives it an empty file (ZEVCWD) to write the new directory into, reads every
# byte back and changes there itself. Nothing read is ever evaluated.
#
# For bash, zsh and dash (any POSIX sh). Source it from your shell's start-up
# file:   . ~/.local/share/zev/zev.sh
# ZEV_PROGRAM names the program to run (the installed binary unless set).
# The program finds its database itself (ZEVDIR, else the user's data
# directory ${XDG_DATA_HOME:-$HOME/.local/share}/zev), so the function sets
# nothing for it.

: "${ZEV_PROGRAM:=zev}"

zev() {
  __zev_file=$(mktemp "${TMPDIR:-/tmp}/zev.XXXXXXXXXX") || return 16
  ZEVCWD=$__zev_file command "$ZEV_PROGRAM" "$@"
  __zev_status=$?
  # Command substitution drops trailing newlines; the x keeps every byte.
  __zev_dir=$(cat -- "$__zev_file"; printf x)
  __zev_dir=${__zev_dir%x}
  rm -f -- "$__zev_file"
  if [ -n "$__zev_dir" ] && [ -d "$__zev_dir" ]; then
    cd -- "$__zev_dir" || __zev_status=16
  fi
  unset __zev_file __zev_dir
  return "$__zev_status"
}
