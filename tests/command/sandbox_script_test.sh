#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# scripts/sandbox.sh: "new" is a fresh copy of the bundled sandbox in a folder of its
# own, "stop" ends exactly the daemons it runs, "remove" deletes it, and a folder that
# is not a sandbox is refused. Usage: sandbox_script_test.sh <repository>
set -u
repo=$1
script=$repo/scripts/sandbox.sh
# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# has_ended PID: the process is gone or a zombie. Its stat is read once, so a process
# reaped between two looks does not read as still running.
has_ended() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    [[ ${stat##*) } == Z* ]]
}

first=$(bash "$script" new) || fail "new failed"
second=$(bash "$script" new) || fail "new failed the second time"
[ "$first" != "$second" ] || fail "two sandboxes share $first"
diff -r "$repo/examples/sandbox" "$first" >/dev/null || fail "$first is not a copy of examples/sandbox"

KOVA_ROOT=$first "$first/usr/kova/etc/rc.atalk" || fail "rc.atalk did not start the daemons"
KOVA_ROOT=$second "$second/usr/kova/etc/rc.atalk" || fail "rc.atalk did not start the daemons"
pids=$(cat "$first"/run/*.pid)
[ -n "$pids" ] || fail "no daemon runs in $first"
others=$(cat "$second"/run/*.pid)

rm "$first/usr/kova/etc/rc.atalk" # stop reads only the pid files
bash "$script" stop "$first" >/dev/null || fail "stop failed"
for pid in $pids; do
    has_ended "$pid" || fail "pid $pid still runs after stop"
done
for pid in $others; do
    [ -e "/proc/$pid" ] || fail "stop of one sandbox ended pid $pid of another"
done

bash "$script" remove "$second" >/dev/null || fail "remove failed"
[ ! -e "$second" ] || fail "remove left $second"
for pid in $others; do
    has_ended "$pid" || fail "pid $pid still runs after remove"
done

not_a_sandbox=$(mktemp -d)
bash "$script" remove "$not_a_sandbox" 2>/dev/null && fail "remove took a folder that is no sandbox"
[ -d "$not_a_sandbox" ] || fail "remove deleted a folder that is no sandbox"
rm -rf "$not_a_sandbox"
cp -a "$repo/examples/sandbox/usr/kova/etc/rc.atalk" "$first/usr/kova/etc/"
bash "$script" remove "$first" >/dev/null

finish_checks "sandbox script"
