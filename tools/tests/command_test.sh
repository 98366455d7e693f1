#!/bin/bash
# The kovaafp command's own checks: usage errors exit 2 without touching any
# file, --help exits 0, and a short round trip through a copy of the bundled
# sandbox. Usage: command_test.sh <kovaafp binary> <examples/sandbox folder>
set -u
kovaafp=$1
sandbox_source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run ARGS...: runs the command, leaving status, out and err behind.
run() {
    "$kovaafp" "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

expect_status() {
    local expected=$1
    shift
    run "$@"
    if [ "$status" -ne "$expected" ]; then
        fail "kovaafp $* exited $status, expected $expected; stdout: $out; stderr: $err"
    fi
}

expect_output() {
    local expected=$1
    shift
    expect_status 0 "$@"
    if [ "$out" != "$expected" ]; then
        fail "kovaafp $* printed:
$out
expected:
$expected"
    fi
}

# --- bad usage: exit 2, a message on stderr, nothing written under the root ---
empty_root="$work/empty"
mkdir "$empty_root"
export KOVA_ROOT="$empty_root" # even a parse that wrongly succeeded stays in here
while IFS= read -r line; do
    eval "set -- $line"
    expect_status 2 "$@"
    [ -n "$err" ] || fail "kovaafp $line printed no error"
done <<'CASES'

frobnicate
disconnect-quick
disconnect-quick set
disconnect-quick set maybe
zones --bogus
zone set
zone frob
appletalk apply yes
timemachine set
timemachine set --old
timemachine del
afp-page apply
bonjour
bonjour sideways
events extra
--root /nonexistent/kovaafp zones
CASES
[ -z "$(ls -A "$empty_root")" ] || fail "usage errors wrote under the root: $(ls -A "$empty_root")"

# --- help: exit 0, usage on stdout, on the command and on a subcommand ---
for args in "--help" "zones --help" "timemachine set --help" "appletalk apply --help"; do
    # shellcheck disable=SC2086
    expect_status 0 $args
    case $out in *Usage*) ;; *) fail "kovaafp $args printed no usage: $out" ;; esac
done

# --- a failed call: exit 1 with the export, its result and the last error ---
expect_status 1 --root "$empty_root" zone set Sales
case $err in
*"KOVAAppleSetZoneValue returned -1 (last error 0x"*) ;;
*) fail "zone set without afpd.conf reported: $err" ;;
esac

expect_output '(no events)' --root "$empty_root" events # no log yet is an empty one
unreadable_root="$work/unreadable"
mkdir -p "$unreadable_root/var/log/kova/events.log"
expect_status 1 --root "$unreadable_root" events
case $err in *"cannot read"*events.log*) ;; *) fail "unreadable event log reported: $err" ;; esac

# --- round trip through a copy of the sandbox ---
root="$work/sandbox"
cp -a "$sandbox_source" "$root"
unset KOVA_ROOT

expect_output off --root "$root" disconnect-quick get
expect_status 0 disconnect-quick set on --root "$root" # global options after the subcommand too
expect_output on --root "$root" disconnect-quick get
expect_output '{"quick_disconnect":true}' --root "$root" disconnect-quick get --json
grep -qx 'disconnect time= 0' "$root/etc/afp.conf" || fail "afp.conf: $(grep disconnect "$root/etc/afp.conf")"

expect_output '[
  {"name":"Engineering","current":true,"first":true},
  {"name":"Sales","current":false,"first":false},
  {"name":"Lab","current":false,"first":false},
  {"name":"Marketing","current":false,"first":false},
  {"name":"Support","current":false,"first":false}
]' --root "$root" zones --json
# The server's zone is not on eth1, so its first zone carries the current mark too.
expect_output 'Marketing (current, first)
Sales
Support' --root "$root" zones --interface eth1
expect_output '[]' --root "$root" zones --interface eth2 --json # configured, not reported
expect_output '[]' --root "$root" zones --interface '' --json
expect_status 0 --root "$root" zone set Lab
expect_output 'Engineering (first)
Sales
Lab (current)
Marketing
Support' --root "$root" zones
expect_output '{"zone":"Lab"}' --root "$root" zone get --json
expect_status 0 --root "$root" zone clear
expect_output '(none)' --root "$root" zone get

expect_output 'bonjour switched on' --root "$root" bonjour on
expect_output '{"bonjour":true,"changed":false}' --root "$root" bonjour on --json
run --root "$root" events
case $out in
*"  0x11800508  switched on: Bonjour Printer Broadcast") ;;
*) fail "events after bonjour on printed: $out" ;;
esac

# --- the event log's stored form: escapes undone in JSON, bad lines passed over ---
printf '%s\n' \
    $'2024-05-01T10:00:00Z\t2\t1\t0x11800509\tBonjour Printer Broadcast\t\t\t' \
    'not an entry' \
    $'2024-05-01T10:00:01Z\t2\t1\t0x00000042\ttab\\there\tback\\\\slash\t\\x01\tquote"' \
    >"$root/var/log/kova/events.log"
expect_output '2024-05-01T10:00:00Z  0x11800509  switched off: Bonjour Printer Broadcast
2024-05-01T10:00:01Z  0x00000042  event: tab\there: back\\slash: \x01: quote"' --root "$root" events
case $err in *"events.log:2 is not an event entry"*) ;; *) fail "bad event line not reported: $err" ;; esac
expect_output '[
  {"time":"2024-05-01T10:00:00Z","a":2,"b":1,"code":"0x11800509","texts":["Bonjour Printer Broadcast","","",""]},
  {"time":"2024-05-01T10:00:01Z","a":2,"b":1,"code":"0x00000042","texts":["tab\there","back\\slash","\u0001","quote\""]}
]' --root "$root" events --json

# --- a last entry without its newline is still being written (or torn): not shown ---
printf '%s\n%s' \
    $'2024-05-01T10:00:00Z\t2\t1\t0x11800508\tBonjour Printer Broadcast\t\t\t' \
    $'2024-05-01T10:00:02Z\t2\t1\t0x11800509\tBonjour Printer Broadcast\t\t\t' \
    >"$root/var/log/kova/events.log"
expect_output '2024-05-01T10:00:00Z  0x11800508  switched on: Bonjour Printer Broadcast' --root "$root" events

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all command checks passed"
