# fish completion for zev: the commands and the flags as the first word,
# directory names after cd, md, rd and --forget, nothing after --list, and after scan the drive letters that
# ZEVDRIVES maps (C when it is unset) and the switches /CDROM and /FLOPPY.
# Installed as share/fish/vendor_completions.d/zev.fish.

# True while the command itself is being typed.
function __zev_needs_command
    test (count (commandline -opc)) -eq 1
end

# True when the command (in any case, or its long form) is one of $argv.
function __zev_command_is
    set -l words (commandline -opc)
    test (count $words) -ge 2; and contains -- (string lower -- $words[2]) $argv
end

function __zev_drive_letters
    set -l drives C=/
    if test -n "$ZEVDRIVES"
        set drives (string split ';' -- $ZEVDRIVES)
    end
    string match -r -- '^[A-Za-z](?==/)' $drives | string upper
end

complete -c zev -f
complete -c zev -n __zev_needs_command -a cd -d 'Change to a directory named by part of its name'
complete -c zev -n __zev_needs_command -a md -d 'Make a directory and add it to the database'
complete -c zev -n __zev_needs_command -a rd -d 'Remove a directory and its database record'
complete -c zev -n __zev_needs_command -a scan -d 'Build the database from the drives'
complete -c zev -n __zev_needs_command -a reorg -d 'Rebuild the database files in place'
complete -c zev -n __zev_needs_command -l help -s h -d 'Show the help and the Linux notes'
complete -c zev -n __zev_needs_command -l version -d 'Show the version'
complete -c zev -n __zev_needs_command -l list -d 'Print the candidates for a text, one path a line'
complete -c zev -n __zev_needs_command -l forget -d 'Remove a directory from the database, not the disk'
complete -c zev -n __zev_needs_command -l visited -d 'Record the current directory (what the shell hook runs)'
complete -c zev -n '__zev_command_is cd chdir md mkdir rd rmdir --forget' -a '(__fish_complete_directories (commandline -ct))'
complete -c zev -n '__zev_command_is scan' -a '(__zev_drive_letters)' -d 'Drive'
complete -c zev -n '__zev_command_is scan' -a '/CDROM' -d 'Also walk CD-ROM drives'
complete -c zev -n '__zev_command_is scan' -a '/FLOPPY' -d 'Also walk removable drives'
