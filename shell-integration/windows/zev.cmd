@echo off
:: zev for cmd.exe: makes "zev cd NAME" change the prompt's own directory.
:: A program cannot change its parent's directory, so this wrapper gives it an
:: empty file (ZEVCWD) in %TEMP% to write the new directory into (in the code
:: page cmd.exe reads, one line), reads it back, removes the file and changes
:: there itself, keeping the program's exit code. The program lives in bin\
:: beside this file, so that "zev" on PATH finds the wrapper, not the program.
:: Nothing read is ever run: the directory is only an argument of cd.
setlocal DisableDelayedExpansion
set "zev_program=%~dp0bin\zev.exe"
if defined ZEV_PROGRAM set "zev_program=%ZEV_PROGRAM%"
set zev_tries=0
:zev_make
set /a zev_tries+=1
if %zev_tries% gtr 100 (echo zev: no temporary file in "%TEMP%" 1>&2 & endlocal & exit /b 16)
set "zev_file=%TEMP%\zev-%RANDOM%-%RANDOM%-%RANDOM%.cwd"
:: A name taken already is never used: its owner may be another prompt.
if exist "%zev_file%" goto zev_make
break >"%zev_file%" 2>nul
if not exist "%zev_file%" goto zev_make
set "ZEVCWD=%zev_file%"
:: The line is read in cmd.exe's code page: never the UTF-8 form that
:: PowerShell's function asks for, whatever this prompt inherited.
set "ZEV_HANDOFF="
"%zev_program%" %*
set zev_status=%ERRORLEVEL%
set "ZEVCWD="
set "zev_dir="
set /p zev_dir=<"%zev_file%"
del /f /q "%zev_file%" >nul 2>nul
if not defined zev_dir (endlocal & exit /b %zev_status%)
:: What the program wrote must be a directory: never a command, never a
:: file (its attributes begin with d).
set "zev_attributes="
for %%A in ("%zev_dir%") do set "zev_attributes=%%~aA"
if not "%zev_attributes:~0,1%"=="d" (echo zev: not a directory: "%zev_dir%" 1>&2 & endlocal & exit /b 16)
:: The values are expanded before endlocal runs: the change outlives it.
endlocal & cd /d "%zev_dir%" & exit /b %zev_status%
