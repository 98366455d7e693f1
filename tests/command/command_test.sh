#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The kovaafp command's own checks: bad usage and values that can never work exit 2
# with a named reason and leave the sandbox exactly as a pristine copy; failures
# explain themselves without --verbose; no-ops say so; and a short round trip through
# a copy of the bundled sandbox.
# Usage: command_test.sh <kovaafp binary> <examples/sandbox folder> <version>
set -u
kovaafp=$(realpath "$1")
sandbox_source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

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

# expect_error STATUS TEXT ARGS...: exits STATUS with TEXT among its stderr.
expect_error() {
    local expected_status=$1 text=$2
    shift 2
    expect_status "$expected_status" "$@"
    case $err in
    *"$text"*) ;;
    *) fail "kovaafp $* said on stderr:
$err
expected it to hold: $text" ;;
    esac
}

# The sandbox that refused inputs must leave alone, and its pristine twin.
pristine="$work/pristine"
box="$work/box"
cp -a "$sandbox_source" "$pristine"
cp -a "$sandbox_source" "$box"
# expect_unchanged WHAT [DIFF OPTION...]
expect_unchanged() {
    local what=$1
    shift
    diff -r "$@" "$pristine" "$box" >"$work/diff" 2>&1 || fail "$what changed the sandbox:
$(cat "$work/diff")"
}

# --- bad usage and values that can never work: exit 2, the reason named, nothing called ---
long_zone=$(printf 'z%.0s' $(seq 36)) # one byte more than a zone-list record holds
long_share=$(printf 's%.0s' $(seq 492)) # one byte more than Set and Del compare
while IFS='|' read -r text line; do
    [ -n "$line" ] || continue
    eval "set -- $line"
    expect_error 2 "$text" --root "$box" "$@"
    expect_unchanged "kovaafp $line"
done <<CASES
a subcommand is required|
unknown subcommand 'frobnicate'|frobnicate
kovaafp disconnect-quick: a subcommand is required (one of: get, set)|disconnect-quick
state is required|disconnect-quick set
maybe not in {on,off}|disconnect-quick set maybe
kovaafp zones: unknown option '--bogus'|zones --bogus
kovaafp zone: unknown subcommand 'frob' (one of: get, set, clear)|zone frob
name is required|zone set
a zone cannot hold a double quote|zone set 'Sa"les'
a zone holds at most 35 bytes, as a zone-list record does (this one has 36)|zone set $long_zone
a zone cannot hold a double quote, blank, tab|zone set 'Sa les'
a zone cannot hold a double quote, blank, tab|zone set $'Sa\tles'
a share to set cannot be empty|timemachine set ''
a share to set cannot be empty|afp-page apply ''
a share to set holds at most 491 bytes|timemachine set $long_share
the AppleTalk setting is yes or no, not 'on'|appletalk apply on Sales
the AppleTalk setting is yes or no, not ''|appletalk apply '' Sales
the AppleTalk setting is yes or no, not 'yess'|appletalk apply yess Sales
a zone cannot hold a double quote|appletalk apply yes 'Sa"les'
a zone holds at most 35 bytes|appletalk apply no $long_zone
zone is required|appletalk apply yes
share is required|timemachine set
--old: 1 required|timemachine set --old
share is required|timemachine del
share is required|afp-page apply
state is required|bonjour
sideways not in {on,off}|bonjour sideways
kovaafp events: unexpected argument 'extra'|events extra
CASES
# A 100,000-character setting is refused as any other word but yes or no.
expect_error 2 "the AppleTalk setting is yes or no" --root "$box" appletalk apply "$(printf 'y%.0s' $(seq 100000))" Sales
expect_unchanged "a 100,000-character AppleTalk setting"
expect_error 2 "Directory does not exist" --root /nonexistent/kovaafp zones

# --- KOVA_ROOT from the environment is checked as --root is: nothing created anywhere ---
mkdir "$work/cwd" && touch "$work/not-a-folder"
for case in "typo|is not an absolute path" "$work/missing|No such file or directory" \
    "$work/not-a-folder|Not a directory"; do
    root=${case%%|*}
    (cd "$work/cwd" && KOVA_ROOT=$root "$kovaafp" bonjour on >"$work/out" 2>"$work/err")
    status=$?
    err=$(cat "$work/err")
    [ "$status" -eq 2 ] || fail "KOVA_ROOT=$root bonjour on exited $status: $err"
    case $err in *"KOVA_ROOT '$root'"*"${case#*|}"*) ;; *) fail "KOVA_ROOT=$root said: $err" ;; esac
    [ -z "$(ls -A "$work/cwd")" ] || fail "KOVA_ROOT=$root created: $(ls -A "$work/cwd")"
    [ ! -e "$work/missing" ] || fail "KOVA_ROOT=$root created the root"
done
# --root wins over the environment.
KOVA_ROOT=typo expect_output off --root "$box" disconnect-quick get

# --- help and version: exit 0 on stdout ---
for args in "--help" "zones --help" "timemachine set --help" "appletalk apply --help"; do
    # shellcheck disable=SC2086
    expect_status 0 $args
    case $out in *Usage*) ;; *) fail "kovaafp $args printed no usage: $out" ;; esac
done
expect_output "$version" --version

# A zone that the current server line has no room for: refused before the writer, which
# would say no more than a log line. A line that names no server yet is kept whole
# behind the new name: 2,046 bytes leave no room for any host name, with a zone or not.
cp -a "$sandbox_source" "$work/full-line"
printf -- '-nouservol%s\n' "$(printf 'o%.0s' $(seq 2036))" >"$work/full-line/usr/kova/etc/afpd.conf"
cp -a "$work/full-line" "$work/full-line-pristine"
for args in "zone set Sales" "zone clear" "appletalk apply yes Sales"; do
    # shellcheck disable=SC2086
    expect_error 2 "appletalk.server_zone: the server line would not fit in 2047 characters with this zone" \
        --root "$work/full-line" $args
    diff -r "$work/full-line-pristine" "$work/full-line" >/dev/null || fail "$args, refused for the server line, changed the sandbox"
done

# --- failures explain themselves: the call's own messages and the last error in words ---
empty_root="$work/empty"
mkdir "$empty_root"
expect_error 1 "KOVAAppleSetZoneValue returned -1, last error 0x0E03 (no such file, or no line to replace)" \
    --root "$empty_root" zone set Sales
case $err in *"fail to get a line from afpd.conf"*) ;; *) fail "zone set without afpd.conf gave no message: $err" ;; esac
# A server line with nothing after the server name: the library's own refusal, with no last error.
cp -a "$sandbox_source" "$work/bare-line" && printf 'srv-nouservol' >"$work/bare-line/usr/kova/etc/afpd.conf"
expect_error 1 "fail to get a line from afpd.conf(2)" --root "$work/bare-line" zone set Sales
expect_error 1 "last error 0x0000 (none recorded)" --root "$work/bare-line" zone set Sales
cp -a "$sandbox_source" "$work/no-kovainfo" && rm "$work/no-kovainfo/etc/kovainfo.conf"
expect_error 1 'the "AppleTalk" key of /etc/kovainfo.conf is missing' --root "$work/no-kovainfo" appletalk apply yes Sales
# A read or switch whose file is a folder: exit 1, what could not be done, the call's own
# message and its result in words.
while IFS='|' read -r broken text args; do
    rm -rf "$work/broken" && cp -a "$sandbox_source" "$work/broken"
    rm -f "$work/broken/$broken" && mkdir "$work/broken/$broken"
    eval "set -- $args"
    expect_error 1 "$text" --root "$work/broken" "$@"
done <<CASES
etc/afp.conf|cannot read quick disconnect: KOVAAFPDisconnectQuickGet returned -1, last error 0x0E01|disconnect-quick get
etc/kova/interfaces|cannot list the zones: KOVAAppleZoneGet returned -1|zones
usr/kova/etc/afpd.conf|cannot read the server's zone: KOVAAppleGetZoneValue returned -1, last error 0x0E01|zone get
etc/kova/timemachine.conf|cannot read the Time Machine share: KOVAAFPTimeMachineGet returned -1, last error 0x0E01|timemachine get
etc/kova/units/bonjour.state|cannot switch Bonjour on: KOVAUISetBonjourSupport returned -1|bonjour on
CASES
# A message seen already with --verbose is not repeated.
expect_status 1 --verbose --root "$empty_root" zone set Sales
[ "$(grep -c 'fail to get a line from afpd.conf' <<<"$err")" -eq 1 ] || fail "--verbose repeated the message: $err"
# --verbose shows the messages of calls that succeed too; without it they stay quiet.
cp -a "$sandbox_source" "$work/no-share"
echo 'afp_enabled=yes' >"$work/no-share/etc/kova/timemachine.conf"
expect_output "(none)" --root "$work/no-share" timemachine get
[ -z "$err" ] || fail "a quiet success printed: $err"
expect_output "(none)" --verbose --root "$work/no-share" timemachine get
case $err in *"No time machine share has been found"*) ;; *) fail "--verbose showed: $err" ;; esac

expect_output '(no events)' --root "$empty_root" events # no log yet is an empty one
unreadable_root="$work/unreadable"
mkdir -p "$unreadable_root/var/log/kova/events.log"
expect_status 1 --root "$unreadable_root" events
case $err in *"cannot read"*events.log*) ;; *) fail "unreadable event log reported: $err" ;; esac

# --- no-ops say so on stderr, exit 0, and change nothing ---
expect_error 0 "nothing changed: --old 'Wrong' does not match: there is no current Time Machine share" \
    --root "$box" timemachine set --old Wrong TimeMachine
expect_error 0 "nothing changed: 'Backups' is not the current share: there is no current Time Machine share" \
    --root "$box" timemachine del Backups
expect_error 0 "no zones found: interface 'eth9' is not reported (reported: eth0, eth1)" \
    --root "$box" zones --interface eth9
[ "$out" = "(no zones)" ] || fail "zones --interface eth9 printed: $out"
expect_unchanged "the no-ops" # the zone list's lock file is the sandbox's own

# --- round trip through a copy of the sandbox ---
root="$work/sandbox"
cp -a "$sandbox_source" "$root"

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

# The unit's state, and apart from it the daemons' processes: none runs in a fresh copy.
expect_output '{"running":false,"daemons":{"afpd":false,"atalkd":false}}' --root "$root" appletalk running --json

# A writer holding the settings lock past the wait: the change is given up, nothing written.
lock="$root/run/lock/kova/settings.lock"
mkdir -p "$(dirname "$lock")"
flock -o "$lock" sleep 12 &
holder=$!
until ! flock -n "$lock" true; do sleep 0.05; done
expect_error 1 "another writer holds the settings lock $lock: not taken within 10 s; nothing changed" \
    --root "$root" zone set Sales
expect_output '(none)' --root "$root" zone get # reads take no settings lock
wait "$holder"

expect_output 'bonjour switched on' --root "$root" bonjour on
expect_output '{"bonjour":true,"changed":false}' --root "$root" bonjour on --json
run --root "$root" events
case $out in
*"  0x11800508  switched on: Bonjour Printer Broadcast") ;;
*) fail "events after bonjour on printed: $out" ;;
esac

expect_output 'no' --root "$root" appletalk running
expect_output '{"running":false,"daemons":{"afpd":false,"atalkd":false}}' --root "$root" appletalk running --json
sed -i 's/^active=no$/active=yes/' "$root/etc/kova/units/atalk.state"
expect_output 'yes' --root "$root" appletalk running

# --- the Time Machine share: set, replaced by its old name in any letter case, removed ---
expect_status 0 --root "$root" timemachine set TimeMachine
expect_output 'TimeMachine' --root "$root" timemachine get
expect_status 0 --root "$root" timemachine set --old timemachine Backups
[ -z "$err" ] || fail "a matching --old was told as a no-op: $err"
expect_output '{"share":"Backups"}' --root "$root" timemachine get --json
expect_status 0 --root "$root" afp-page apply Archive
expect_output 'Archive' --root "$root" timemachine get
# A share stored longer than Set and Del compare, by another program: read whole, and
# replaced or removed by the whole name that was read.
stored_share=$(printf 'L%.0s' $(seq 600))
sed -i "s/^afp_share=.*/afp_share=$stored_share/" "$root/etc/kova/timemachine.conf"
expect_output "$stored_share" --root "$root" timemachine get
expect_status 0 --root "$root" timemachine set --old "$stored_share" Replaced
[ -z "$err" ] || fail "the long share's whole name did not match: $err"
expect_output 'Replaced' --root "$root" timemachine get
sed -i "s/^afp_share=.*/afp_share=$stored_share/" "$root/etc/kova/timemachine.conf"
expect_status 0 --root "$root" timemachine del "$stored_share"
[ -z "$err" ] || fail "the long share was not removed by its whole name: $err"
expect_output '(none)' --root "$root" timemachine get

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

finish_checks "command"
