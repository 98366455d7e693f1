#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# A sandbox of one's own, and an end to its daemons:
#   sandbox.sh new          copies examples/sandbox into a new temporary folder and
#                           prints that folder's path
#   sandbox.sh stop DIR     ends the daemons DIR runs (those its run/*.pid files name)
#   sandbox.sh remove DIR   stop, then delete DIR
# Only a process whose name is its pid file's is ended, so a reused pid is never hit.
# The tests of every suite end their sandboxes' daemons with "stop" too.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
    echo "usage: $0 new | stop DIR | remove DIR" >&2
    exit 2
}

# A folder made by "new" (or a copy of the sandbox made by hand), never anything else.
require_sandbox() {
    [[ -x $1/usr/kova/etc/rc.atalk ]] || {
        echo "sandbox.sh: $1 is not a sandbox (no usr/kova/etc/rc.atalk)" >&2
        exit 1
    }
}

# runs_as PID NAME: the process PID runs (a zombie has ended) and is named NAME.
runs_as() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [[ ${stat##*) } != Z* && $(cat "/proc/$1/comm" 2>/dev/null) == "$2" ]]
}

stop_daemons() {
    local pidfile name pid tries
    for pidfile in "$1"/run/*.pid; do
        [[ -e $pidfile ]] || continue
        name=$(basename "$pidfile" .pid)
        pid=$(cat "$pidfile" 2>/dev/null) || continue
        [[ $pid =~ ^[0-9]+$ ]] && runs_as "$pid" "$name" || continue
        kill -TERM "$pid" 2>/dev/null || continue
        # Up to 5 s to end on its own, as the daemons do on SIGTERM.
        for ((tries = 0; tries < 50; tries++)); do
            runs_as "$pid" "$name" || break
            sleep 0.1
        done
        if runs_as "$pid" "$name"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
        echo "ended $name (pid $pid)"
    done
}

case ${1:-} in
new)
    [[ $# -eq 1 ]] || usage
    box=$(mktemp -d "${TMPDIR:-/tmp}/kovaafp-sandbox.XXXXXX")
    cp -a "$repo/examples/sandbox/." "$box"
    echo "$box"
    ;;
stop)
    # Only pid files are read, and only their own daemons ended: any folder will do,
    # a sandbox broken on purpose by a test too.
    [[ $# -eq 2 && -d $2 ]] || usage
    stop_daemons "$2"
    ;;
remove)
    [[ $# -eq 2 ]] || usage
    require_sandbox "$2"
    stop_daemons "$2"
    rm -rf -- "$2"
    ;;
*)
    usage
    ;;
esac
