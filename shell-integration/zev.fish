# zev: the fish function that makes "zev cd NAME" change the shell's own
# directory. A program cannot change its parent's directory, so the function
# gives it an empty file (ZEVCWD) to write the new directory into, reads every
# byte back and changes there itself. Nothing read is ever evaluated.
#
# Source it from ~/.config/fish/config.fish:
#   source ~/.local/share/zev/zev.fish
# ZEV_PROGRAM names the program to run (the installed binary unless set).
# The program finds its database itself (ZEVDIR, else the user's data
# directory), so the function sets nothing for it.
#
# The hook: each change of $PWD is reported to "zev --visited", which records
# the directory where a scan would and counts the visit. It runs detached
# (disowned: no job messages), its streams on /dev/null, at most one at a
# time; $status is kept and the prompt never waits. ZEV_LEARN=0 turns it
# off. While it is on, "zev cd" runs with ZEV_HOOK=1, so that the change it
# makes is counted once, by the hook.

set -q ZEV_PROGRAM; or set -g ZEV_PROGRAM zev

function zev --description 'Change directory with ZEV'
    set -l tmp /tmp
    if test -n "$TMPDIR"
        set tmp $TMPDIR
    end
    set -l file (mktemp $tmp/zev.XXXXXXXXXX); or return 16
    if test "$ZEV_LEARN" != 0
        env ZEVCWD=$file ZEV_HOOK=1 $ZEV_PROGRAM $argv
    else
        env ZEVCWD=$file $ZEV_PROGRAM $argv
    end
    set -l code $status
    # Split on NUL only, so every byte (trailing newlines too) is kept as one
    # string; a path cannot hold NUL.
    set -l dir (string split0 < $file)
    rm -f -- $file
    if test -n "$dir"; and test -d "$dir"
        cd -- $dir; or set code 16
    end
    return $code
end

function __zev_running --description 'Whether the last report to ZEV still runs'
    test -n "$__zev_pid"; or return 1
    if test -d /proc/self
        test -r /proc/$__zev_pid/stat; or return 1
        read -l stat < /proc/$__zev_pid/stat; or return 1
        not string match -q -r '\) Z' -- $stat
    else
        command kill -0 $__zev_pid 2>/dev/null
    end
end

function __zev_on_pwd --on-variable PWD --description 'Report the directory entered to ZEV'
    set -l code $status
    # fish says so itself when the program is missing, whatever the
    # redirections: nothing is started then.
    if test "$ZEV_LEARN" != 0; and command -q $ZEV_PROGRAM
        # The last report still running (not a zombie): this one is left out.
        if not __zev_running
            command $ZEV_PROGRAM --visited </dev/null >/dev/null 2>&1 &
            set -g __zev_pid $last_pid
            disown $last_pid 2>/dev/null
        end
    end
    return $code
end
