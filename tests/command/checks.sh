# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# shellcheck shell=bash
# Sourced by the command's shell tests: fail records a failed check and goes on, so one
# run names every fault; finish_checks ends the test with their count.
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# finish_checks WHAT: exits 1 when any check failed, else says all WHAT checks passed.
finish_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all $1 checks passed"
}
