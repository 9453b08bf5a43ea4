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

set -q ZEV_PROGRAM; or set -g ZEV_PROGRAM zev

function zev --description 'Change directory with ZEV'
    set -l tmp /tmp
    if test -n "$TMPDIR"
        set tmp $TMPDIR
    end
    set -l file (mktemp $tmp/zev.XXXXXXXXXX); or return 16
    env ZEVCWD=$file $ZEV_PROGRAM $argv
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
