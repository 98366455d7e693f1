#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The main job in one command: build the kovaafp command and walk the whole
# settings road against a fresh copy of the bundled sandbox, showing every
# command and its output, then what changed as a unified diff against the
# bundled sandbox. Tracked files are never changed; the sandbox's daemons are
# ended before the script returns.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

kovaafp=build/bin/kovaafp
build_log=build/demo-build.log
# Every core, unless CMAKE_BUILD_PARALLEL_LEVEL says how many jobs (a shared machine).
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

banner() {
    printf '\n== %s ==\n' "$*"
}

# One line per build step; its output goes to the log, shown only when it fails.
build_step() {
    local what=$1
    shift
    printf '%-40s' "$what"
    if "$@" >>"$build_log" 2>&1; then
        echo ok
    else
        echo FAILED
        tail -n 40 "$build_log" >&2
        echo "the whole log: $build_log" >&2
        exit 1
    fi
}

# Shows a command line, then runs it; a failing step ends the demo.
step() {
    printf '\n$ kovaafp --root "$box" %s\n' "$*"
    "$kovaafp" --root "$box" "$@"
}

banner "Build (the whole log: $build_log)"
mkdir -p build
: >"$build_log"
if [[ -f scripts/install-deps.sh ]]; then
    build_step "installing what is missing" bash scripts/install-deps.sh
fi
build_step "configuring (preset default)" cmake --preset default
build_step "building the kovaafp command ($build_jobs jobs)" \
    cmake --build --preset default --target kovaafp-cli --parallel "$build_jobs"

banner "A fresh sandbox"
box=$(bash scripts/sandbox.sh new)
echo "box=$box    # made by: bash scripts/sandbox.sh new"
export KOVA_ROOT="$box" # for the sandbox's own start script below
trap 'bash scripts/sandbox.sh stop "$box" >/dev/null' EXIT

echo "Starting the sandbox's daemons as the system does at boot: usr/kova/etc/rc.atalk"
"$box/usr/kova/etc/rc.atalk"
for pidfile in "$box"/run/*.pid; do
    echo "  $(basename "$pidfile" .pid) runs as pid $(cat "$pidfile")"
done

banner "Quick disconnect"
step disconnect-quick get
step disconnect-quick set on
step disconnect-quick get

banner "AppleTalk: a settings page changes the zone, then shows the zone list"
step appletalk running
step zones
step zone get
step appletalk apply yes Sales
step zones
step zones --json
echo
echo "afpd was restarted with the new server line:"
tail -n 2 "$box/var/log/afpd.log"

banner "AppleTalk switched off and on again: atalkd stopped, then started by rc.atalk"
step appletalk apply no Sales
step appletalk running
step appletalk apply yes Sales
step appletalk running

banner "Time Machine share through the AFP page"
step timemachine get
step afp-page apply TimeMachine
step timemachine get --json

banner "Bonjour"
step bonjour on
step bonjour on

banner "Event log"
step events

banner "What changed: the sandbox against the bundled one (pid files and locks left out)"
echo
# diff exits 1 when the trees differ, which is the point here.
diff -ruN -x run examples/sandbox "$box" || true

banner "Ending the sandbox's daemons"
bash scripts/sandbox.sh stop "$box"
leftover=$(ls "$box/run"/*.pid 2>/dev/null || true)
if [[ -n $leftover ]]; then
    echo "still running: $leftover" >&2
    exit 1
fi
echo "none left running; the sandbox stays in $box for a look"
echo "(bash scripts/sandbox.sh remove \"$box\" deletes it)"
