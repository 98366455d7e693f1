# shellcheck shell=sh disable=SC2154
# Shared by the sandbox's daemons (sourced; the daemon sets daemon_name first).
#
# "daemon_main" with no argument starts the daemon in the background and returns
# once it runs; "daemon_main --serve" is the daemon itself: it writes
# $KOVA_ROOT/run/<name>.pid, stays until SIGTERM, then removes the pid file.
# The daemon re-runs its own script, so its process name stays <name>.
#
# Everything happens under KOVA_ROOT: without it the daemon refuses to run.

if [ -z "${KOVA_ROOT-}" ]; then
    echo "$daemon_name: KOVA_ROOT must name the sandbox" >&2
    exit 1
fi
daemon_pidfile="$KOVA_ROOT/run/$daemon_name.pid"
daemon_log="$KOVA_ROOT/var/log/$daemon_name.log"

daemon_say() {
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) ${daemon_name}[$$]: $*"
}

# Prints the pid of the running daemon; fails when none runs.
daemon_running_pid() {
    pid=$(cat "$daemon_pidfile" 2>/dev/null) || return 1
    case $pid in '' | *[!0-9]*) return 1 ;; esac
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$daemon_name" ] || return 1
    echo "$pid"
}

daemon_stop() {
    [ -n "${daemon_sleeper-}" ] && kill "$daemon_sleeper" 2>/dev/null
    # A newer instance may own the pid file already.
    [ "$(cat "$daemon_pidfile" 2>/dev/null)" = "$$" ] && rm -f "$daemon_pidfile"
    daemon_say "stopped"
    exit 0
}

daemon_serve() {
    trap daemon_stop TERM INT HUP
    echo "$$" >"$daemon_pidfile.$$" && mv -f "$daemon_pidfile.$$" "$daemon_pidfile"
    daemon_say "started${daemon_banner:+: $($daemon_banner)}"
    while :; do
        # wait, unlike sleep, returns at once when a trapped signal arrives.
        sleep 3600 &
        daemon_sleeper=$!
        wait "$daemon_sleeper"
    done
}

daemon_start() {
    mkdir -p "$KOVA_ROOT/run" "$KOVA_ROOT/var/log"
    # An instance just ended may still be on its way out: give it a moment.
    tries=0
    while pid=$(daemon_running_pid); do
        if [ "$tries" -ge 30 ]; then
            echo "$daemon_name: already running (pid $pid)" >&2
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    # In a session of its own, as a daemon is: the end of the caller's session (an ssh
    # login, say) must not end it. Not a group leader, so setsid runs it in this process.
    setsid "$0" --serve </dev/null >>"$daemon_log" 2>&1 &
    child=$!
    tries=0
    until [ "$(cat "$daemon_pidfile" 2>/dev/null)" = "$child" ]; do
        if [ "$tries" -ge 50 ] || ! kill -0 "$child" 2>/dev/null; then
            echo "$daemon_name: did not start (see $daemon_log)" >&2
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
}

daemon_main() {
    case "${1-}" in
    --serve) daemon_serve ;;
    '') daemon_start ;;
    *)
        echo "usage: $daemon_name" >&2
        exit 2
        ;;
    esac
}
