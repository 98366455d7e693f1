#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Checks the shape of a built libkovaafp against its binary contract:
#   - the dynamic symbols it defines are exactly the entries of src/libkovaafp.map;
#   - its soname is libkovaafp.so.7 and the file behind it is libkovaafp.so.7.0.0;
#   - it needs the five platform libraries and nothing but the C/C++ runtime;
#   - it is not linked symbolically, so exports that call exports go through the
#     dynamic entry (a caller's interposed entry must win).
# Usage: check-exports.sh [--sanitize] LIB
#   --sanitize  also accept the sanitizer runtimes among the needed libraries.
set -euo pipefail

usage() { echo "usage: $0 [--sanitize] LIB" >&2; exit 2; }

allow_sanitizer=0
if [[ ${1:-} == --sanitize ]]; then
    allow_sanitizer=1
    shift
fi
[[ $# -eq 1 ]] || usage
lib=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
map=$here/../src/libkovaafp.map

expected_soname=libkovaafp.so.7
expected_file=libkovaafp.so.7.0.0
platform_needed=(libkovacore.so.7 libkovasdk.so.7 libkovasdutils.so.7 libkovanetsdk.so.7 libkovasystemd.so.7)
runtime_needed=(libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
sanitizer_needed='^lib(asan|ubsan|lsan)\.so\.[0-9]+$'
# Exports that other exports call; each must be reached through a dynamic relocation.
called_by_exports=(KOVAAppleSetZoneValue KOVAAppleGetZoneValue KOVAAppleZoneFree
                   KOVAAFPTimeMachineGet KOVAAFPTimeMachineSet)

problems=0
fail() { echo "check-exports: FAIL: $*"; problems=$((problems + 1)); }
# is_one_of WORD ITEM...: true when an item is exactly WORD. No pipe into grep -q: grep
# leaves as soon as it matches, and under pipefail the writer's SIGPIPE fails the test.
is_one_of() {
    local word=$1 item
    shift
    for item in "$@"; do
        [[ $item == "$word" ]] && return 0
    done
    return 1
}

[[ -f $lib ]] || { echo "check-exports: FAIL: $lib does not exist"; exit 1; }
[[ -f $map ]] || { echo "check-exports: FAIL: $map does not exist"; exit 1; }

# --- file name and soname ---
real=$(readlink -f "$lib")
[[ $(basename "$real") == "$expected_file" ]] ||
    fail "the library file is $(basename "$real"), expected $expected_file"
soname_link=$(dirname "$real")/$expected_soname
if [[ ! -L $soname_link ]]; then
    fail "$soname_link is not a symbolic link to $expected_file"
elif [[ $(readlink -f "$soname_link") != "$real" ]]; then
    fail "$soname_link points to $(readlink -f "$soname_link"), expected $real"
fi

dynamic=$(readelf -dW "$real")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[[ $soname == "$expected_soname" ]] || fail "soname is '${soname}', expected $expected_soname"

# --- needed libraries ---
mapfile -t needed < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
for platform in "${platform_needed[@]}"; do
    is_one_of "$platform" "${needed[@]}" || fail "DT_NEEDED lacks $platform"
done
for entry in "${needed[@]}"; do
    if is_one_of "$entry" "${platform_needed[@]}" "${runtime_needed[@]}"; then
        continue
    fi
    if [[ $allow_sanitizer -eq 1 && $entry =~ $sanitizer_needed ]]; then
        continue
    fi
    fail "unexpected DT_NEEDED entry $entry"
done

# --- symbolic binding ---
if grep -q '(SYMBOLIC)' <<<"$dynamic"; then
    fail "the library has DT_SYMBOLIC"
fi
if grep -qE '\(FLAGS\).*\<SYMBOLIC\>' <<<"$dynamic"; then
    fail "DT_FLAGS holds DF_SYMBOLIC"
fi
relocations=$(readelf -rW "$real")
for callee in "${called_by_exports[@]}"; do
    # -Bsymbolic-functions leaves no tag behind, only calls bound at link time.
    grep -qw "$callee" <<<"$relocations" ||
        fail "no dynamic relocation against $callee: calls to it are bound inside the library"
done

# --- defined dynamic symbols ---
mapfile -t wanted < <(sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' | sort)
[[ ${#wanted[@]} -eq 14 ]] || fail "src/libkovaafp.map lists ${#wanted[@]} exports, expected 14"
# "address type name", or "type name" for absolute symbols.
defined=$(nm -D --defined-only "$real" | awk '{ print $(NF-1), $NF }' | sed 's/@.*//' | sort -k2)
while read -r type name; do
    [[ -n $name ]] || continue
    if ! is_one_of "$name" "${wanted[@]}"; then
        fail "unexpected exported symbol $name ($type)"
    elif [[ $type != T ]]; then
        fail "export $name has symbol type $type, expected T (a function in .text)"
    fi
done <<<"$defined"
mapfile -t defined_names < <(awk '{ print $2 }' <<<"$defined")
for name in "${wanted[@]}"; do
    is_one_of "$name" "${defined_names[@]}" || fail "missing export $name"
done

if [[ $problems -ne 0 ]]; then
    echo "check-exports: $problems problem(s) in $real"
    exit 1
fi
echo "check-exports: OK: $real (${#wanted[@]} exports, soname $soname, needs ${needed[*]})"
