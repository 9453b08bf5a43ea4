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
#
# The hook (bash and zsh): each directory the shell enters is reported to
# "zev --visited", which records it where a scan would and counts the visit,
# so a directory made by mkdir, git clone or an archive is found without a
# new scan. bash reports from PROMPT_COMMAND (the user's own, a string or an
# array, is kept and runs after it) when $PWD differs from the directory
# reported last; zsh from its chpwd hook. The report runs detached, with its
# streams on /dev/null and no job messages, at most one at a time per shell;
# $? is kept and the prompt never waits for it. ZEV_LEARN=0 (set before or
# after this file is sourced) turns it off. dash has no hook: there is no
# prompt or directory-change hook to attach it to. While the hook is on,
# "zev cd" runs with ZEV_HOOK=1, so that the change it makes is counted once,
# by the hook.

: "${ZEV_PROGRAM:=zev}"

zev() {
  __zev_file=$(mktemp "${TMPDIR:-/tmp}/zev.XXXXXXXXXX") || return 16
  if [ -n "${__zev_hooked-}" ] && [ "${ZEV_LEARN-}" != 0 ]; then
    ZEVCWD=$__zev_file ZEV_HOOK=1 command "$ZEV_PROGRAM" "$@"
  else
    ZEVCWD=$__zev_file command "$ZEV_PROGRAM" "$@"
  fi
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

# Whether the last report still runs. A finished one may stay a zombie for a
# while (its parent, the subshell, is gone), so its state is read where the
# system shows it; the builtin read costs no process.
__zev_running() {
  [ -n "${__zev_pid-}" ] || return 1
  if [ -r "/proc/$__zev_pid/stat" ]; then
    read -r __zev_stat <"/proc/$__zev_pid/stat" 2>/dev/null || return 1
    case ${__zev_stat##*") "} in Z*) return 1 ;; esac
    return 0
  fi
  [ ! -d /proc/self ] && kill -0 "$__zev_pid" 2>/dev/null
}

# Reports $PWD unless ZEV_LEARN=0 or the last report still runs (then it is
# tried again at the next prompt); true when it was started. The program
# runs in the background of a command substitution's subshell: the shell
# keeps no job for it (no "Done" message), and $! comes back as the
# substitution's only output, read as soon as the subshell ends.
__zev_report() {
  [ "${ZEV_LEARN-}" = 0 ] && return 1
  __zev_running && return 1
  __zev_pid=$(command "$ZEV_PROGRAM" --visited </dev/null >/dev/null 2>&1 & echo $!)
  return 0
}

if [ -n "${BASH_VERSION-}" ] && [ "${ZEV_LEARN-}" != 0 ]; then
  __zev_prompt() {
    local __zev_rc=$?
    if [ "$PWD" != "${__zev_last-}" ] && __zev_report; then __zev_last=$PWD; fi
    return "$__zev_rc"
  }
  # First, so that the user's own commands see the status of the command
  # line as before; sourcing the file again adds nothing. In eval: dash
  # must parse this file too, and arrays are no syntax of its.
  eval '
  case "$(declare -p PROMPT_COMMAND 2>/dev/null)" in
    "declare -a"*)
      case " ${PROMPT_COMMAND[*]} " in
        *" __zev_prompt "*) ;;
        *) PROMPT_COMMAND=(__zev_prompt "${PROMPT_COMMAND[@]}") ;;
      esac
      ;;
    *)
      case ";${PROMPT_COMMAND-};" in
        *";__zev_prompt;"*) ;;
        *) PROMPT_COMMAND="__zev_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
      esac
      ;;
  esac'
  __zev_hooked=1
elif [ -n "${ZSH_VERSION-}" ] && [ "${ZEV_LEARN-}" != 0 ]; then
  __zev_chpwd() {
    local __zev_rc=$?
    __zev_report
    return "$__zev_rc"
  }
  autoload -Uz add-zsh-hook && add-zsh-hook chpwd __zev_chpwd && __zev_hooked=1
fi
