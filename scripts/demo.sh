#!/usr/bin/env bash
# The main job in one command: build the kovaafp command and walk the whole
# settings road against a fresh copy of the bundled sandbox, showing every
# command and its output. Tracked files are never changed; the sandbox's
# daemons are ended before the script returns.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

kovaafp=build/bin/kovaafp
root=build/demo-sandbox

# Ends the daemons of a sandbox by their pid files, and only processes whose
# name matches the pid file's, so a reused pid is never hit.
stop_sandbox_daemons() {
    local pidfile name pid tries
    for pidfile in "$1"/run/*.pid; do
        [[ -e $pidfile ]] || continue
        name=$(basename "$pidfile" .pid)
        pid=$(cat "$pidfile" 2>/dev/null) || continue
        [[ $pid =~ ^[0-9]+$ ]] || continue
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]] || continue
        kill -TERM "$pid" 2>/dev/null || continue
        for ((tries = 0; tries < 50; tries++)); do
            [[ -e /proc/$pid ]] || break
            sleep 0.1
        done
    done
}

banner() {
    printf '\n== %s ==\n' "$*"
}

# Shows a command line, then runs it; a failing step ends the demo.
step() {
    printf '\n$ kovaafp --root %s %s\n' "$root" "$*"
    "$kovaafp" --root "$root" "$@"
}

show_file() {
    printf '\n--- %s ---\n' "${1#"$root"}"
    cat "$1"
}

banner "Dependencies"
if [[ -f scripts/install-deps.sh ]]; then
    bash scripts/install-deps.sh
fi

banner "Build"
cmake --preset default
cmake --build --preset default --target kovaafp-cli

banner "A fresh sandbox in $root"
if [[ -d $root ]]; then
    stop_sandbox_daemons "$root" # left over from an interrupted run
    rm -rf "$root"
fi
cp -a examples/sandbox "$root"
export KOVA_ROOT="$repo/$root" # for the sandbox's own start script below
trap 'stop_sandbox_daemons "$KOVA_ROOT"' EXIT

echo "Starting the sandbox's daemons as the system does at boot: usr/kova/etc/rc.atalk"
"$root/usr/kova/etc/rc.atalk"
for pidfile in "$root"/run/*.pid; do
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
tail -n 2 "$root/var/log/afpd.log"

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

banner "The files as they stand now"
echo
echo "--- /usr/kova/etc/afpd.conf (server line) ---"
grep -e '-nouservol' "$root/usr/kova/etc/afpd.conf"
show_file "$root/etc/kovainfo.conf"
show_file "$root/etc/afp.conf"
show_file "$root/etc/kova/timemachine.conf"
for unit in "$root"/etc/kova/units/*.state; do
    show_file "$unit"
done
show_file "$root/var/log/kova/events.log"
for log in "$root"/var/log/*.log; do
    show_file "$log"
done

banner "Ending the sandbox's daemons"
stop_sandbox_daemons "$root"
leftover=$(ls "$root/run"/*.pid 2>/dev/null || true)
if [[ -n $leftover ]]; then
    echo "still running: $leftover" >&2
    exit 1
fi
echo "none left running; the sandbox stays in $root for a look"
