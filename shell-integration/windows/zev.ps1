# zev for PowerShell: makes "zev cd NAME" change the session's own location.
# A program cannot change its parent's directory, so the function gives it an
# empty file (ZEVCWD) to write the new directory into, with ZEV_HANDOFF=utf8
# so that it writes the path's UTF-8 bytes as they are (no line end), reads
# every byte back, removes the file and changes there with
# Set-Location -LiteralPath (no wildcard, nothing evaluated). The function
# returns the program's exit code in $LASTEXITCODE.
#
# Dot-source it from $PROFILE:   . "$env:LOCALAPPDATA\Programs\zev\zev.ps1"
# The program is bin\zev.exe beside this file; ZEV_PROGRAM names another.

$ZevProgramBesideScript = Join-Path $PSScriptRoot 'bin\zev.exe'

function zev {
    $program = if ($env:ZEV_PROGRAM) { $env:ZEV_PROGRAM } else { $ZevProgramBesideScript }
    # CreateNew fails on a name that exists: the file is the function's own
    # and empty.
    $file = Join-Path ([System.IO.Path]::GetTempPath()) ('zev-' + [guid]::NewGuid().ToString('N') + '.cwd')
    [System.IO.File]::Open($file, [System.IO.FileMode]::CreateNew, [System.IO.FileAccess]::Write).Close()
    # The file is removed whatever happens: a program that cannot be
    # started, Ctrl-C.
    try {
        $savedCwd = $env:ZEVCWD
        $savedHandoff = $env:ZEV_HANDOFF
        $env:ZEVCWD = $file
        $env:ZEV_HANDOFF = 'utf8'
        try {
            & $program @args
            $status = $LASTEXITCODE
        } finally {
            $env:ZEVCWD = $savedCwd
            $env:ZEV_HANDOFF = $savedHandoff
        }
        $bytes = [System.IO.File]::ReadAllBytes($file)
    } finally {
        Remove-Item -LiteralPath $file -Force -ErrorAction SilentlyContinue
    }
    if ($bytes.Length -gt 0) {
        $directory = (New-Object System.Text.UTF8Encoding($false)).GetString($bytes)
        if (Test-Path -LiteralPath $directory -PathType Container) {
            Set-Location -LiteralPath $directory
        } else {
            Write-Error "zev: not a directory: $directory"
            $status = 16
        }
    }
    $global:LASTEXITCODE = $status
}
