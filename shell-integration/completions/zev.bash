# bash completion for zev: the commands and the flags as the first word,
# directory names after cd, md, rd and --forget, nothing after --list (its
# text is part of a name), and after scan the drive letters and the switches
# /CDROM and /FLOPPY.
# Installed as share/bash-completion/completions/zev, where bash-completion
# loads it on demand; or source it from ~/.bashrc.

# The drive letters ZEVDRIVES maps (C when it is unset), upper-cased, one
# per line.
_zev_drive_letters() {
  local entry entries
  IFS=';' read -ra entries <<<"${ZEVDRIVES:-C=/}"
  for entry in "${entries[@]}"; do
    case $entry in
      [A-Za-z]=/*) printf '%s\n' "${entry:0:1}" ;;
    esac
  done | tr a-z A-Z
}

_zev() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    # The flags only once a dash is typed, as zsh and fish offer them.
    local words='cd md rd scan reorg'
    [[ $cur == -* ]] && words='--help -h --version --list --forget --visited'
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return 0
  fi
  local command=${COMP_WORDS[1],,}
  case $command in
    cd | chdir | md | mkdir | rd | rmdir | --forget)
      # Names with blanks are quoted by readline once it knows these are
      # file names; outside a completion (a test) compopt only complains.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    scan)
      # Letters and switches are taken in any case; they are offered in
      # upper case.
      mapfile -t COMPREPLY < <(compgen -W "$(_zev_drive_letters) /CDROM /FLOPPY" -- "${cur^^}")
      ;;
  esac
  return 0
}

complete -F _zev zev
