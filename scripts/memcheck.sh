#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Runs the unit and integration suites under valgrind memcheck and fails on any
# memory error or leak (definite, indirect or possible).
#
# Usage: scripts/memcheck.sh
# Environment:
#   KOVAAFP_BUILD_PREFIX  the build folder is PREFIX-memcheck (default: <repository>/build-memcheck)
#   KOVAAFP_JOBS          parallel build jobs (default: nproc)
# Each suite's valgrind log goes to <build folder>/memcheck-<suite>.log.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${KOVAAFP_BUILD_PREFIX:-$repo/build}-memcheck
jobs=${KOVAAFP_JOBS:-$(nproc)}
suites=(kovaafp_unit_tests kovaafp_integration_tests)

cd "$repo" || exit 1
cmake --preset default -B "$dir" -DKOVAAFP_WERROR=ON >/dev/null || exit 1
cmake --build "$dir" -j "$jobs" --target "${suites[@]}" || exit 1

# Forked test children run under valgrind too; their own exits are checked by the
# tests, so only the parent reports. Programs the tests start through exec (the
# sandbox daemons, bash) are not the library's and are not traced.
valgrind_options=(
    --tool=memcheck
    --error-exitcode=99
    --leak-check=full
    --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible
    --child-silent-after-fork=yes
    --trace-children=no
    --num-callers=30
)

# The unit tests that fail allocations through the fake platform's own calloc and
# free: valgrind replaces those, as the sanitizers do (where the tests skip).
declare -A gtest_filter=(
    [kovaafp_unit_tests]='-ZoneGet.everyFailedAllocationFreesWhatWasBuiltAndStoresNothing:ZoneGet.freeReleasesEveryRecordAndIgnoresNull'
    [kovaafp_integration_tests]='*'
)

failed=0
for suite in "${suites[@]}"; do
    log=$dir/memcheck-$suite.log
    started=$SECONDS
    valgrind "${valgrind_options[@]}" --log-file="$log" "$dir/bin/$suite" --gtest_brief=1 \
        --gtest_filter="${gtest_filter[$suite]}"
    status=$?
    errors=$(grep -Eo 'ERROR SUMMARY: [0-9]+ errors' "$log" | tail -n 1)
    if grep -q 'All heap blocks were freed' "$log"; then
        leaks="all heap blocks freed"
    else
        leaks=$(grep -Eo '(definitely|indirectly|possibly) lost: [0-9,]+ bytes in [0-9,]+ blocks' "$log" | tail -n 3 |
            paste -sd ',' -)
    fi
    echo "memcheck $suite: status $status, ${errors:-no error summary}, ${leaks:-no leak summary} ($((SECONDS - started))s)"
    if [[ $status -ne 0 ]]; then
        failed=1
        echo "memcheck $suite FAILED; see $log" >&2
    fi
done
exit "$failed"
