#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Guards the binary interface of libkovaafp.so.7 against the committed
# descriptions in abi/ (abidw output of the RelWithDebInfo builds):
#   abi/libkovaafp.so.7.x86_64.abi   the default 64-bit build
#   abi/libkovaafp.so.7.i386.abi     the 32-bit build, the library's real target
# For each library given it runs scripts/check-exports.sh (exactly the fourteen
# exports, soname, needed libraries), then abidiff of a fresh description
# against the committed one: any change of an exported function, of its types
# or of KOVAAppleZone fails. The committed file is the reference, so an
# intended change updates it in the same commit (--update).
#
# Usage: check-abi.sh [LIB...]           check (default: build/ and build-m32/)
#        check-abi.sh --update [LIB...]  rewrite the descriptions from LIB
#        check-abi.sh --self-test        show that the guard catches changes,
#                                        on a throwaway copy of the tree
# LIB is a built libkovaafp.so.7; its ELF class and machine pick the file in abi/.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
abi_dir=$repo/abi
# Only what crosses the boundary, and nothing that names the build machine's
# folders: the description is the same from any checkout.
abidw_options=(--no-corpus-path --no-comp-dir-path --no-show-locs --short-locs
               --exported-interfaces-only)
# Harmless changes count too: the description is meant to change only on purpose.
abidiff_options=(--harmless --no-show-locs)

usage() {
    sed -n '/^# Usage:/,/^# LIB is/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

for tool in abidw abidiff readelf; do
    command -v "$tool" >/dev/null || { echo "check-abi: $tool not found (abigail-tools, binutils)" >&2; exit 1; }
done

# reference_for LIB: the abi/ file for the library's architecture.
reference_for() {
    local header class machine
    header=$(readelf -hW "$1")
    class=$(sed -n 's/^ *Class: *//p' <<<"$header")
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    case "$class/$machine" in
        ELF64/*X86-64*) echo "$abi_dir/libkovaafp.so.7.x86_64.abi" ;;
        ELF32/*80386*) echo "$abi_dir/libkovaafp.so.7.i386.abi" ;;
        *) echo "check-abi: $1: no reference for $class $machine" >&2; return 1 ;;
    esac
}

# describe LIB OUT: the library's description, written to OUT.
describe() {
    local lib=$1 out=$2
    if ! readelf -SW "$lib" | grep -q '\.debug_info'; then
        echo "check-abi: $lib has no debug info; build it as RelWithDebInfo" >&2
        return 1
    fi
    abidw "${abidw_options[@]}" --out-file "$out" "$lib"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check_library LIB: 0 when the exports and the description hold.
check_library() {
    local lib=$1 reference fresh status
    echo "check-abi: $lib"
    bash "$repo/scripts/check-exports.sh" "$lib" || return 1
    reference=$(reference_for "$lib") || return 1
    if [[ ! -f $reference ]]; then
        echo "check-abi: FAIL: $reference is missing; create it with $0 --update $lib"
        return 1
    fi
    fresh=$work/$(basename "$reference")
    describe "$lib" "$fresh" || return 1
    status=0
    abidiff "${abidiff_options[@]}" "$reference" "$fresh" >"$work/report" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        cat "$work/report"
        echo "check-abi: FAIL: $lib differs from ${reference#"$repo"/} (abidiff status $status)."
        echo "check-abi: if the change is intended, run $0 --update $lib and commit the file with it."
        return 1
    fi
    echo "check-abi: OK: the interface matches ${reference#"$repo"/}"
}

update_library() {
    local lib=$1 reference
    bash "$repo/scripts/check-exports.sh" "$lib" || return 1
    reference=$(reference_for "$lib") || return 1
    mkdir -p "$abi_dir"
    describe "$lib" "$reference" || return 1
    echo "check-abi: wrote ${reference#"$repo"/} from $lib"
}

# --- self-test: the guard must catch each change below, and pass the unchanged copy ---

# Each mutation: a name, then sed expressions as FILE:EXPRESSION pairs. A mutation
# whose expression changes nothing is itself a failure, so a renamed member
# cannot turn this test into one that always passes.
mutations=(
    "zone name widened|include/kovaafp.h:s/#define KOVA_APPLE_ZONE_NAME_SIZE 36/#define KOVA_APPLE_ZONE_NAME_SIZE 40/"
    "zone flags narrowed|include/kovaafp.h:s/uint32_t flags;/uint16_t flags;/"
    "zone member added|include/kovaafp.h:s/struct KOVAAppleZone \*next;/struct KOVAAppleZone *next; int spare;/"
    "export parameter type changed|include/kovaafp.h:s/KOVAUISetAFP(int apply,/KOVAUISetAFP(long apply,/|src/afputil_ui_set_afp.cpp:s/KOVAUISetAFP(int apply,/KOVAUISetAFP(long apply,/"
)

# copy_tree DEST: the working tree as the build sees it (tracked and new files, no build folders).
copy_tree() {
    mkdir -p "$1"
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -cf - -T - 2>/dev/null) | (cd "$1" && tar -xf -)
}

# build_copy TREE BUILD: configures and builds the library of a copied tree.
build_copy() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$2" --target kovaafp >/dev/null
}

# apply_mutation TREE CHANGE: applies the FILE:EXPRESSION pairs of CHANGE under TREE.
apply_mutation() {
    local tree=$1 change=$2 edit file expression
    IFS='|' read -r -a edits <<<"$change"
    for edit in "${edits[@]:1}"; do
        file=$tree/${edit%%:*}
        expression=${edit#*:}
        cp "$file" "$file.orig"
        sed -i "$expression" "$file"
        if cmp -s "$file" "$file.orig"; then
            echo "check-abi: self-test: '$expression' changed nothing in ${edit%%:*}"
            return 1
        fi
    done
}

restore_tree() {
    local original
    while IFS= read -r -d '' original; do
        mv -f "$original" "${original%.orig}"
    done < <(find "$1/include" "$1/src" -name '*.orig' -print0)
}

self_test() {
    # Two copies at folders of different depth: the description must not tell them apart.
    local tree=$work/tree build=$work/build other=$work/a/deeper/checkout
    local lib failures=0 change name
    copy_tree "$tree"
    copy_tree "$other"
    build_copy "$tree" "$build"
    build_copy "$other" "$other-build"
    lib=$build/lib/libkovaafp.so.7

    if ! check_library "$lib" >"$work/unchanged.log" 2>&1; then
        cat "$work/unchanged.log"
        echo "check-abi: self-test: FAIL: the unchanged copy does not pass (is abi/ current?)"
        failures=$((failures + 1))
    fi
    describe "$lib" "$work/here.abi"
    describe "$other-build/lib/libkovaafp.so.7" "$work/there.abi"
    if ! cmp -s "$work/here.abi" "$work/there.abi"; then
        diff -u "$work/here.abi" "$work/there.abi" | head -20
        echo "check-abi: self-test: FAIL: the description depends on the source folder"
        failures=$((failures + 1))
    fi

    for change in "${mutations[@]}"; do
        name=${change%%|*}
        if ! apply_mutation "$tree" "$change"; then
            failures=$((failures + 1))
            restore_tree "$tree"
            continue
        fi
        if ! cmake --build "$build" --target kovaafp >"$work/build.log" 2>&1; then
            tail -20 "$work/build.log"
            echo "check-abi: self-test: FAIL: '$name' does not build"
            failures=$((failures + 1))
        elif check_library "$lib" >"$work/mutant.log" 2>&1; then
            echo "check-abi: self-test: FAIL: '$name' was not caught"
            failures=$((failures + 1))
        elif ! grep -q 'differs from abi/' "$work/mutant.log"; then
            cat "$work/mutant.log"
            echo "check-abi: self-test: FAIL: '$name' failed for another reason than the description"
            failures=$((failures + 1))
        else
            echo "check-abi: self-test: caught '$name'"
        fi
        restore_tree "$tree"
    done
    if [[ $failures -ne 0 ]]; then
        echo "check-abi: self-test: $failures failure(s)"
        return 1
    fi
    echo "check-abi: self-test: OK (unchanged copy passes, ${#mutations[@]} changes caught)"
}

mode=check
case ${1:-} in
    --update) mode=update; shift ;;
    --self-test) mode=self-test; shift; [[ $# -eq 0 ]] || usage ;;
    -h | --help) usage ;;
    -*) usage ;;
esac

if [[ $mode == self-test ]]; then
    self_test
    exit
fi

libraries=("$@")
if [[ ${#libraries[@]} -eq 0 ]]; then
    libraries=("$repo/build/lib/libkovaafp.so.7" "$repo/build-m32/lib/libkovaafp.so.7")
fi
problems=0
for lib in "${libraries[@]}"; do
    if [[ ! -f $lib ]]; then
        echo "check-abi: FAIL: $lib does not exist (build it first)"
        problems=$((problems + 1))
        continue
    fi
    if [[ $mode == update ]]; then
        update_library "$lib" || problems=$((problems + 1))
    else
        check_library "$lib" || problems=$((problems + 1))
    fi
done
[[ $problems -eq 0 ]]
