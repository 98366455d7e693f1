#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Builds and runs every test suite from a fresh machine:
#   default   the RelWithDebInfo build (preset "default"), with the benchmarks
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (preset "sanitize")
#   m32       the 32-bit x86 build, the library's real target (preset "m32")
#   tsan      the concurrency suite under ThreadSanitizer (preset "tsan")
#   fuzz      the libFuzzer targets (clang, preset "fuzz"), each run for
#             KOVAAFP_FUZZ_SECONDS (default 60) seconds
#   ansible   the Ansible collection in ansible/: ansible-test's sanity tests, offline
#             (ansible/tests/sanity.sh), then its tests (pytest), over the library and the
#             binding installed from a build without tests; then the hostile values of
#             tests/values through the command, the binding, the web API and the collection
#   web       kovaafp-web: its API (pytest) and its page in chromium (Playwright);
#             kovaafp-helper (pytest)
#   cockpit   the AFP settings in Cockpit: Debian's cockpit-ws started by hand, a login
#             through PAM and the page in chromium (Playwright); needs root
#   i386      the i386 packages (dist/i386, made again by scripts/package.sh i386 when
#             missing or older than the tree) installed with apt into a fresh Debian 12
#             i386 root, where the command, kovaafp-web, the Ansible module and the
#             binding's own tests run (scripts/i386-root.sh; needs root)
#   deb       the amd64 Debian packages (scripts/package.sh, without their tests,
#             which the other suites run), then lintian on them: any error or
#             warning fails; and the symbols guard: a lost or an added export
#             fails the package build (scripts/check-symbols.sh)
# and checks the exported symbols, the ABI and an installed consumer of the
# default and 32-bit libraries. Before the suites it checks that every tracked
# C and C++ file is formatted as .clang-format says, and that every file states
# its licence and copyright (reuse lint).
#
# Usage: scripts/test.sh [SUITE...]      (every suite when none is named)
# Environment:
#   KOVAAFP_BUILD_PREFIX  build folders are PREFIX for default, PREFIX-SUITE for the others
#                         (default: <repository>/build, the presets' own folders)
#   KOVAAFP_JOBS          parallel build and test jobs (default: CMAKE_BUILD_PARALLEL_LEVEL,
#                         else nproc)
# Exits non-zero when any step of any suite fails.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${KOVAAFP_BUILD_PREFIX:-$repo/build}
jobs=${KOVAAFP_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
all_suites=(default sanitize m32 tsan fuzz ansible web cockpit deb i386)

suites=("$@")
[[ ${#suites[@]} -gt 0 ]] || suites=("${all_suites[@]}")
for suite in "${suites[@]}"; do
    case $suite in
        default | sanitize | m32 | tsan | fuzz | ansible | web | cockpit | deb | i386) ;;
        *) echo "test.sh: unknown suite '$suite' (known: ${all_suites[*]})" >&2; exit 2 ;;
    esac
done

build_dir() {
    case $1 in
        default) echo "$prefix" ;;
        *) echo "$prefix-$1" ;;
    esac
}

# The benchmarks carry a check of their own; they need the host's benchmark library.
suite_options() {
    case $1 in
        default) echo "-DKOVAAFP_BUILD_BENCH=ON" ;;
    esac
}

summary=()
failures=0

# Each pytest test's time bound, so that a hung test fails in minutes; its slowest test
# takes about 21 s (docs/reliability.md). "thread" also ends a test that hangs inside
# a C call, where a signal would wait for the call to return.
pytest_bounds=(--timeout=120 --timeout-method=thread)

# step SUITE NAME COMMAND...: runs one step, records its outcome and time.
step() {
    local suite=$1 name=$2
    shift 2
    local started=$SECONDS
    echo
    echo "==== [$suite] $name: $*"
    if "$@"; then
        summary+=("$(printf '%-9s %-10s ok      %4ss' "$suite" "$name" $((SECONDS - started)))")
        return 0
    fi
    summary+=("$(printf '%-9s %-10s FAILED  %4ss' "$suite" "$name" $((SECONDS - started)))")
    failures=$((failures + 1))
    return 1
}

# build_without_tests SUITE DIR: the library, the stand-ins and the binding alone, for
# the suites that test them from outside; no C++ tests.
build_without_tests() {
    step "$1" configure cmake --preset default -B "$2" -DKOVAAFP_WERROR=ON -DBUILD_TESTING=OFF &&
        step "$1" build cmake --build "$2" -j "$jobs"
}

# ctest with its output shown live; its closing line goes into the summary.
run_ctest() {
    local suite=$1 dir=$2 log
    shift 2
    log=$dir/ctest-summary.log
    local -a sanitizer_env=()
    if [[ $suite == sanitize ]]; then
        sanitizer_env=(UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1)
    elif [[ $suite == tsan ]]; then
        sanitizer_env=("TSAN_OPTIONS=halt_on_error=0 exitcode=66 second_deadlock_stack=1")
    fi
    env "${sanitizer_env[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    local closing
    closing=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    summary+=("$(printf '%-9s ctest      %s' "$suite" "${closing:-no closing line from ctest}")")
    return "$status"
}

# packages_current DIR: DIR holds .deb files, none older than any file of the tree
# (tracked or new, less what git ignores and the packages' own dist/).
packages_current() {
    local oldest newest
    oldest=$(find "$1" -maxdepth 1 -name '*.deb' -printf '%T@\n' 2>/dev/null | sort -n | head -n 1)
    [[ -n $oldest ]] || return 1
    newest=$(git -C "$repo" ls-files -z --cached --others --exclude-standard -- . ':!dist' |
        (cd "$repo" && xargs -0 stat -c '%Y' -- 2>/dev/null) | sort -n | tail -n 1)
    [[ ${oldest%.*} -ge ${newest:-0} ]]
}

# The i386 packages, made again only when they are missing or older than the tree.
i386_packages() {
    if packages_current "$repo/dist/i386"; then
        echo "dist/i386 is newer than the tree: kept"
        return 0
    fi
    KOVAAFP_JOBS="$jobs" bash "$repo/scripts/package.sh" i386
}

# run_lintian CHANGES: lintian on the packages of a .changes, with its tally of tags.
run_lintian() {
    local log=$1.lintian
    lintian --display-info --fail-on error,warning "$1" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    echo "lintian: $(grep -c '^E: ' "$log") errors, $(grep -c '^W: ' "$log") warnings," \
         "$(grep -c '^I: ' "$log") infos"
    return "$status"
}

echo "==== dependencies"
if ! bash "$repo/scripts/install-deps.sh"; then
    echo "test.sh: installing the dependencies failed" >&2
    exit 1
fi

cd "$repo" || exit 1
step all format bash "$repo/scripts/check-format.sh"
step all reuse reuse lint
for suite in "${suites[@]}"; do
    dir=$(build_dir "$suite")
    if [[ $suite == fuzz ]]; then
        step fuzz run env KOVAAFP_FUZZ_BUILD="$dir" bash "$repo/scripts/fuzz.sh" "${KOVAAFP_FUZZ_SECONDS:-60}"
        continue
    fi
    if [[ $suite == ansible ]]; then
        # ansible-test's sanity tests, offline, on the distribution's linters.
        step ansible sanity timeout 900 bash "$repo/ansible/tests/sanity.sh"
        build_without_tests ansible "$dir" || continue
        step ansible tests env KOVAAFP_BUILD_DIR="$dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -q \
            "${pytest_bounds[@]}" "$repo/ansible/tests"
        # The hostile values through the command, the binding, the web API and the collection.
        step ansible values env KOVAAFP_BUILD_DIR="$dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -q \
            "${pytest_bounds[@]}" "$repo/tests/values"
        continue
    fi
    if [[ $suite == i386 ]]; then
        step i386 mypy env MYPYPATH="$repo/tests/support" /usr/bin/python3 -m mypy --strict \
            --cache-dir "$dir/mypy-cache" "$repo/tests/i386"
        step i386 package i386_packages || continue
        rm -f "$dir/results"
        step i386 root bash "$repo/scripts/i386-root.sh" "$repo/dist/i386" "$dir"
        # The closing line of each pytest run in the root.
        while IFS= read -r line; do
            summary+=("$(printf '%-9s %s' i386 "$line")")
        done < <(cat "$dir/results" 2>/dev/null)
        continue
    fi
    if [[ $suite == deb ]]; then
        # install-deps.sh must bring everything that debian/control asks for.
        step deb build-deps dpkg-checkbuilddeps "$repo/debian/control" || continue
        step deb package env DEB_BUILD_OPTIONS=nocheck KOVAAFP_JOBS="$jobs" \
            bash "$repo/scripts/package.sh" amd64 || continue
        step deb lintian run_lintian "$repo/dist/amd64/libkovaafp_$(dpkg-parsechangelog -S Version)_amd64.changes"
        step deb symbols env KOVAAFP_JOBS="$jobs" bash "$repo/scripts/check-symbols.sh"
        continue
    fi
    if [[ $suite == web ]]; then
        build_without_tests web "$dir" || continue
        step web mypy env MYPYPATH="$repo/python:$repo/tests/support" /usr/bin/python3 -m mypy --strict \
            --cache-dir "$dir/mypy-cache" "$repo/python/kovaafp_web" "$repo/tests/web"
        step web api env KOVAAFP_BUILD="$dir" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
            "${pytest_bounds[@]}" "$repo/tests/web/api"
        # kovaafp-helper, the privileged process: its types (its tests have a conftest of their
        # own, so apart), then its protocol, its peers, its limits, its units.
        step web helper-mypy env MYPYPATH="$repo/python:$repo/tests/web:$repo/tests/support" /usr/bin/python3 -m mypy --strict \
            --cache-dir "$dir/mypy-cache-helper" "$repo/python/kovaafp_helper" "$repo/tests/helper"
        step web helper env KOVAAFP_BUILD="$dir" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
            "${pytest_bounds[@]}" "$repo/tests/helper"
        step web browser bash "$repo/tests/web/browser/run.sh" "$dir"
        continue
    fi
    if [[ $suite == cockpit ]]; then
        build_without_tests cockpit "$dir" || continue
        step cockpit browser bash "$repo/tests/cockpit/run.sh" "$dir"
        continue
    fi
    step "$suite" configure cmake --preset "$suite" -B "$dir" -DKOVAAFP_WERROR=ON $(suite_options "$suite") || continue
    if [[ $suite == tsan ]]; then
        # Only the concurrency suite is built and run under ThreadSanitizer.
        step tsan build cmake --build "$dir" -j "$jobs" --target kovaafp_concurrency_tests || continue
        step tsan tests run_ctest tsan "$dir" -L concurrency
        continue
    fi
    step "$suite" build cmake --build "$dir" -j "$jobs" || continue
    step "$suite" tests run_ctest "$suite" "$dir"
    if [[ $suite != sanitize ]]; then
        # The ABI check runs the exported-symbol check first.
        step "$suite" abi bash "$repo/scripts/check-abi.sh" "$dir/lib/libkovaafp.so.7"
        step "$suite" consumer bash "$repo/scripts/check-consumer.sh" "$dir"
    fi
    if [[ $suite == default ]]; then
        step default abi-guard bash "$repo/scripts/check-abi.sh" --self-test
    fi
done

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
if [[ $failures -ne 0 ]]; then
    echo "RESULT: FAILED ($failures step(s); see the lines marked FAILED above)"
    exit 1
fi
echo "RESULT: all ${#suites[@]} suite(s) passed"
