#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The long forms of the reliability suites (CI runs their smoke forms through ctest):
#   crash   writers SIGKILLed at random moments, KILLS times per writer (five writers)
#   stress  sixteen threads and four processes for SECONDS, in the default build
#   tsan    the same workload under ThreadSanitizer (preset "tsan")
#   fuzz    scripts/fuzz.sh for FUZZ_SECONDS per target (needs clang)
#
# Usage: scripts/soak.sh [STEP...]      (all four when none is named)
# Environment (defaults give about 40 minutes on 2 cores):
#   KOVAAFP_SOAK_KILLS          kills per writer          (default 1000)
#   KOVAAFP_SOAK_SECONDS        length of each stress run (default 600)
#   KOVAAFP_SOAK_FUZZ_SECONDS   fuzzing time per target   (default 300)
#   KOVAAFP_CRASH_SEED          fixes the kill moments, to repeat a run
#   KOVAAFP_BUILD_PREFIX        build folders PREFIX, PREFIX-tsan and PREFIX-fuzz (default: <repository>/build)
#   KOVAAFP_JOBS                parallel build jobs (default: nproc)
# Exits non-zero when any step fails.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${KOVAAFP_BUILD_PREFIX:-$repo/build}
jobs=${KOVAAFP_JOBS:-$(nproc)}
kills=${KOVAAFP_SOAK_KILLS:-1000}
seconds=${KOVAAFP_SOAK_SECONDS:-600}
fuzz_seconds=${KOVAAFP_SOAK_FUZZ_SECONDS:-300}
all_steps=(crash stress tsan fuzz)

steps=("$@")
[[ ${#steps[@]} -gt 0 ]] || steps=("${all_steps[@]}")
for step in "${steps[@]}"; do
    case $step in
        crash | stress | tsan | fuzz) ;;
        *) echo "soak.sh: unknown step '$step' (known: ${all_steps[*]})" >&2; exit 2 ;;
    esac
done

summary=()
failures=0

# run NAME COMMAND...: one step, its outcome and time in the summary.
run() {
    local name=$1
    shift
    local started=$SECONDS
    echo
    echo "==== $name: $*"
    if "$@"; then
        summary+=("$(printf '%-8s ok      %5ss' "$name" $((SECONDS - started)))")
    else
        summary+=("$(printf '%-8s FAILED  %5ss' "$name" $((SECONDS - started)))")
        failures=$((failures + 1))
        return 1
    fi
}

build_default() {
    cmake --preset default -B "$prefix" -DKOVAAFP_WERROR=ON >/dev/null &&
        cmake --build "$prefix" -j "$jobs" --target kovaafp_crash_tests kovaafp_concurrency_tests
}

build_tsan() {
    cmake --preset tsan -B "$prefix-tsan" -DKOVAAFP_WERROR=ON >/dev/null &&
        cmake --build "$prefix-tsan" -j "$jobs" --target kovaafp_concurrency_tests
}

cd "$repo" || exit 1
for step in "${steps[@]}"; do
    case $step in
        crash)
            run build build_default &&
                run crash env KOVAAFP_CRASH_KILLS="$kills" "$prefix/bin/kovaafp_crash_tests" \
                    --gtest_filter='Writers/KilledWriter.*'
            ;;
        stress)
            run build build_default &&
                run stress env KOVAAFP_STRESS_SECONDS="$seconds" "$prefix/bin/kovaafp_concurrency_tests" \
                    --gtest_filter='Concurrency.*'
            ;;
        tsan)
            run tsan-bld build_tsan &&
                run tsan env TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1" \
                    KOVAAFP_STRESS_SECONDS="$seconds" "$prefix-tsan/bin/kovaafp_concurrency_tests"
            ;;
        fuzz)
            run fuzz env KOVAAFP_FUZZ_BUILD="$prefix-fuzz" bash "$repo/scripts/fuzz.sh" "$fuzz_seconds"
            ;;
    esac
done

echo
echo "==== soak summary"
printf '%s\n' "${summary[@]}"
if [[ $failures -ne 0 ]]; then
    echo "RESULT: FAILED ($failures step(s))"
    exit 1
fi
echo "RESULT: all steps passed"
