#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Bash completion: names of zones and interfaces come only from a sandbox named on the
# line (--root DIR or --root=DIR, as one word or as bash splits it); without one the
# completion never runs the command. Usage: completion_test.sh <completion file> <sandbox>
set -u
completion=$1
sandbox_source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# A stand-in for the command that logs its arguments and lists two zones.
fake="$work/kovaafp"
cat >"$fake" <<FAKE
#!/bin/bash
echo "\$*" >>"$work/calls"
printf 'Sales (current, first)\nLab\n'
FAKE
chmod +x "$fake"
box="$work/box"
cp -a "$sandbox_source" "$box"

# shellcheck source=/dev/null
source "$completion"

# complete_line EXPECTED WORD...: the words of the line, the last being completed.
complete_line() {
    local expected=$1
    shift
    : >"$work/calls"
    COMP_WORDS=("$fake" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kovaafp
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    [ "$got" = "$expected" ] || fail "completing '$*' offered '$got', expected '$expected'"
}

while IFS='|' read -r expected line; do
    eval "set -- $line"
    complete_line "$expected" "$@"
done <<CASES
Lab Sales|--root $box zone set ''
Lab Sales|--root=$box zone set ''
Lab Sales|--root = $box zone set ''
Lab Sales|--root $box appletalk apply yes ''
eth0 eth1|--root $box zones --interface ''
eth0 eth1|--root=$box zones --interface ''
--help --root --verbose no yes|appletalk apply ''
--help get set|disconnect-quick ''
|zone set ''
|appletalk apply yes ''
|zones --interface ''
|--root $work/missing zone set ''
CASES
complete_line "" zone set ""
[ ! -s "$work/calls" ] || fail "without --root the completion ran: $(cat "$work/calls")"
complete_line "Lab Sales" --root="$box" zone set ""
[ "$(cat "$work/calls")" = "--root $box zones" ] || fail "with --root it ran: $(cat "$work/calls")"
complete_line "$(cd "$work" && compgen -d -- "$work/b")" --root "$work/b"
complete_line "$(compgen -d -- "$work/b")" --root = "$work/b"

finish_checks "completion"
