#!/usr/bin/env bash
# The systemd user units of the daily rescan, as cmake --install puts them
# into a scratch prefix: where systemd finds a user's units under it
# (share/systemd/user), the service running the installed binary's scan with
# the environment file, at the lowest priorities, the timer daily and
# persistent, neither enabled; and `systemd-analyze --user verify` accepting
# both where it can run (exit 77, skipped, where it cannot).
#   systemd_units_test.sh BUILD_DIR
# The install rewrites BUILD_DIR/install_manifest.txt; the one there before
# is put back at the end.
set -uo pipefail

build=${1:?usage: systemd_units_test.sh BUILD_DIR}
source "$(dirname "$0")/install_scratch.sh" units

prefix="$scratch/prefix with blank"
if ! cmake --install "$build" --prefix "$prefix" >/dev/null; then
  echo "FAIL: cmake --install"
  exit 1
fi
units=$prefix/share/systemd/user
service=$units/zev-scan.service
timer=$units/zev-scan.timer
for unit in "$service" "$timer"; do
  [[ -f $unit ]] || fail "missing $unit"
  grep -qxF "$unit" "$manifest" || fail "install_manifest.txt does not list $unit"
done
has() { grep -qxF "$2" "$1" || fail "$(basename "$1") lacks the line $2"; }
has "$service" "ExecStart=\"$prefix/bin/zev\" scan"
has "$service" "EnvironmentFile=-%h/.config/zev/environment"
has "$service" "Nice=19"
has "$service" "IOSchedulingClass=best-effort"
has "$service" "IOSchedulingPriority=7"
has "$service" "Type=oneshot"
has "$timer" "OnCalendar=daily"
has "$timer" "Persistent=true"
has "$timer" "RandomizedDelaySec=1h"
has "$timer" "WantedBy=timers.target"
# Installed, not enabled: no wants link anywhere under the prefix.
if find "$prefix" -name '*.wants' | grep -q .; then fail "a unit is enabled"; fi

if ((failures > 0)); then exit 1; fi
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi
# The analyzer needs a runtime directory for its user manager; the man page
# the units name is the installed one.
runtime=$scratch/runtime
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR=$runtime MANPATH=$prefix/share/man
probe=$scratch/probe.service
printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$probe"
if ! systemd-analyze --user verify "$probe" >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze --user verify cannot run here:" \
    "$(systemd-analyze --user verify "$probe" 2>&1 | head -1)"
  exit 77
fi
if ! out=$(systemd-analyze --user verify "$service" "$timer" 2>&1); then
  fail "systemd-analyze --user verify: $out"
elif [[ -n $out ]]; then
  fail "systemd-analyze --user verify warns: $out"
fi
exit $((failures > 0))
