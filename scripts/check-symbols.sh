#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Shows that the package build guards the exports of libkovaafp.so.7: builds
# the amd64 packages once in a copy of the tree (without their tests), then
# runs the build's own dh_makeshlibs step again against changed copies of
# debian/libkovaafp7.symbols. The unchanged file must pass; a file that names an
# export the library lacks (an export lost) and one that leaves out an export
# the library has (an export added) must each fail with dpkg-gensymbols' words.
#
# Usage: scripts/check-symbols.sh
# Environment: KOVAAFP_JOBS  parallel build jobs (default: nproc)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kovaafp-symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT
source_dir=$work/libkovaafp
symbols=debian/libkovaafp7.symbols
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export DEB_BUILD_OPTIONS="nocheck parallel=${KOVAAFP_JOBS:-$(nproc)}"

bash "$repo/scripts/copy-tree.sh" "$source_dir"
cd "$source_dir"
if ! dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    echo "check-symbols: the package build failed; the whole log was $work/build.log" >&2
    exit 1
fi
cp "$symbols" "$work/symbols.reference"

# Each case: its name, the sed script that changes the reference file, and the
# words dpkg-gensymbols fails with (empty: the step must pass).
cases=(
    "unchanged||"
    "an export lost|\$a\\ KOVAAFPNoSuchExport@Base 7|some symbols or patterns disappeared"
    "an export added|/ KOVAUISetAFP@Base /d|some new symbols appeared"
)

failures=0
for case in "${cases[@]}"; do
    IFS='|' read -r name edit words <<<"$case"
    sed -e "$edit" "$work/symbols.reference" >"$symbols"
    if debian/rules override_dh_makeshlibs >"$work/step.log" 2>&1; then
        outcome=passed
    else
        outcome=failed
    fi
    expected=failed
    [[ -n $words ]] || expected=passed
    if [[ $outcome == "$expected" ]] && { [[ -z $words ]] || grep -qF "$words" "$work/step.log"; }; then
        echo "check-symbols: $name: $outcome, as it must"
        continue
    fi
    echo "check-symbols: $name: $outcome, which it must not; dh_makeshlibs said:" >&2
    cat "$work/step.log" >&2
    failures=$((failures + 1))
done
cp "$work/symbols.reference" "$symbols"
[[ $failures -eq 0 ]] || exit 1
echo "check-symbols: OK: the build fails on a lost and on an added export"
