#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Checks libkovaafp as an installed consumer sees it, from a built tree:
#   - each install component holds exactly its files;
#   - the installed command and libraries find each other without help (RPATH);
#   - tests/consumer/consumer.c and consumer.cpp, which call every export, build
#     against the installed tree through pkg-config and through find_package,
#     against the build folder itself the same two ways, and also against the
#     library and the platform installed apart, as on a real system;
#     find_package refuses another major version, and a missing platform library
#     is named in one clean line;
#   - every program runs in its own copy of examples/sandbox (KOVA_ROOT), and
#     the sandbox daemons they start are ended by their pid files;
#   - the installed manual page renders cleanly and the bash completion answers;
#   - the installed Python binding imports and lists the sandbox's zones
#     (tests/consumer/check-python.sh).
#
# Usage: check-consumer.sh [BUILD_DIR]     (default: build/, the default preset)
# BUILD_DIR must hold a build of the library and the command (a 32-bit build is
# recognised by its library and checked with -m32 and the i686 toolchain file).
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
consumer_sources=$repo/tests/consumer
sandbox_source=$repo/examples/sandbox
cc=${CC:-cc}
cxx=${CXX:-c++}
warnings=(-Wall -Wextra -Wpedantic -Werror)

[[ $# -le 1 ]] || { echo "usage: $0 [BUILD_DIR]" >&2; exit 2; }
[[ -d $build ]] && build=$(cd "$build" && pwd) # consumers are configured in other folders
[[ -f $build/CMakeCache.txt ]] || { echo "check-consumer: $build is not a configured build folder" >&2; exit 2; }
built_library=$build/lib/libkovaafp.so.7
[[ -f $built_library && -x $build/bin/kovaafp ]] ||
    { echo "check-consumer: build the library and the command in $build first" >&2; exit 2; }

work=$(mktemp -d)
sandboxes=()
failures=0

fail() {
    echo "check-consumer: FAIL: $*"
    failures=$((failures + 1))
}

# stop_daemons ROOT: ends the sandbox daemons named by ROOT/run/*.pid and waits for them.
stop_daemons() {
    bash "$repo/scripts/sandbox.sh" stop "$1" >/dev/null
}

cleanup() {
    local root
    for root in "${sandboxes[@]}"; do
        stop_daemons "$root"
    done
    rm -rf "$work"
}
trap cleanup EXIT

# new_sandbox NAME: a fresh copy of the bundled sandbox; prints its path.
new_sandbox() {
    local root=$work/sandbox-$1
    cp -a "$sandbox_source" "$root"
    sandboxes+=("$root")
    echo "$root"
}

# --- the build's shape -----------------------------------------------------------
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}
arch_flags=()
toolchain=()
if readelf -hW "$built_library" | grep -q 'Class:[[:space:]]*ELF32'; then
    arch_flags=(-m32)
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-linux-gnu.cmake")
fi
echo "check-consumer: $build (libdir $libdir${arch_flags:+, 32-bit})"

# --- components: each holds exactly its files -------------------------------------
expected_files() {
    local lib=$libdir
    case $1 in
        runtime)
            printf '%s\n' "$lib/libkovaafp.so.7" "$lib/libkovaafp.so.7.0.0" ;;
        development)
            printf '%s\n' include/kovaafp.h "$lib/libkovaafp.so" "$lib/pkgconfig/kovaafp.pc" \
                "$lib/cmake/kovaafp/kovaafpConfig.cmake" "$lib/cmake/kovaafp/kovaafpConfigVersion.cmake" \
                "$lib/cmake/kovaafp/kovaafpTargets.cmake" "$lib/cmake/kovaafp/kovaafpTargets-relwithdebinfo.cmake" ;;
        tools)
            printf '%s\n' bin/kovaafp share/man/man1/kovaafp.1 share/bash-completion/completions/kovaafp ;;
        devplatform)
            local standin
            for standin in kovacore kovanetsdk kovasdk kovasdutils kovasystemd; do
                printf '%s\n' "$lib/lib$standin.so" "$lib/lib$standin.so.7" "$lib/lib$standin.so.7.0.0" \
                    "include/$standin.h"
            done
            printf '%s\n' "$lib/cmake/kovaafp/kovaDevPlatformTargets.cmake" \
                "$lib/cmake/kovaafp/kovaDevPlatformTargets-relwithdebinfo.cmake" ;;
    esac
}

for component in runtime development tools devplatform; do
    prefix=$work/component-$component
    if ! cmake --install "$build" --prefix "$prefix" --component "$component" >"$work/install.log" 2>&1; then
        cat "$work/install.log"
        fail "cmake --install --component $component failed"
        continue
    fi
    expected_files "$component" | sort >"$work/expected"
    (cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/installed"
    if ! diff -u "$work/expected" "$work/installed" >"$work/diff"; then
        cat "$work/diff"
        fail "component $component holds other files than expected (- expected, + installed)"
    fi
done

# --- the whole tree in one prefix -----------------------------------------------------
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install failed"
    exit 1
fi

# Every kova library that an installed binary loads comes from the prefix.
for binary in "$prefix/bin/kovaafp" "$prefix/$libdir/libkovaafp.so.7"; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$binary" 2>&1)
    if grep -q 'libkova.* => not found' <<<"$resolved"; then
        fail "$binary does not find its libraries: $(grep 'not found' <<<"$resolved" | tr -s ' \t\n' ' ')"
    fi
    outside=$(grep -o 'libkova[a-z]*\.so\.7 => [^ ]*' <<<"$resolved" | grep -v "=> $prefix/" || true)
    [[ -z $outside ]] || fail "$binary loads kova libraries from outside the prefix: $outside"
done

# --- the consumer programs ------------------------------------------------------------
binaries=()

export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
unset PKG_CONFIG_PATH
if [[ $(pkg-config --modversion kovaafp 2>&1) != 7.0.0 ]]; then
    fail "pkg-config --modversion kovaafp gives '$(pkg-config --modversion kovaafp 2>&1)', expected 7.0.0"
else
    read -r -a pc_cflags <<<"$(pkg-config --cflags kovaafp)"
    read -r -a pc_libs <<<"$(pkg-config --libs kovaafp)"
    pc_rpath=-Wl,-rpath,$(pkg-config --variable=libdir kovaafp)
    if "$cc" "${arch_flags[@]}" -std=c11 "${warnings[@]}" "${pc_cflags[@]}" \
        "$consumer_sources/consumer.c" "${pc_libs[@]}" "$pc_rpath" -o "$work/consumer_c_pkgconfig"; then
        binaries+=("$work/consumer_c_pkgconfig")
    else
        fail "the C consumer does not build through pkg-config"
    fi
    if "$cxx" "${arch_flags[@]}" -std=c++17 "${warnings[@]}" "${pc_cflags[@]}" \
        "$consumer_sources/consumer.cpp" "${pc_libs[@]}" "$pc_rpath" -o "$work/consumer_cxx_pkgconfig"; then
        binaries+=("$work/consumer_cxx_pkgconfig")
    else
        fail "the C++ consumer does not build through pkg-config"
    fi
fi
unset PKG_CONFIG_LIBDIR

# configure_consumer DIR ARGS...: configures tests/consumer; its output goes to DIR.log.
configure_consumer() {
    local dir=$1
    shift
    cmake -S "$consumer_sources" -B "$dir" -G Ninja "${toolchain[@]}" "$@" >"$dir.log" 2>&1
}

# build_consumers DIR WHAT PROGRAMS CONFIGURE_ARG...: configures tests/consumer in DIR and
# builds PROGRAMS (names, space-separated); they join the programs to run, or DIR.log is
# shown and WHAT is the failure.
build_consumers() {
    local dir=$1 what=$2 program
    local -a programs
    read -r -a programs <<<"$3"
    shift 3
    if configure_consumer "$dir" "$@" &&
        cmake --build "$dir" --target "${programs[@]}" >>"$dir.log" 2>&1; then
        for program in "${programs[@]}"; do
            binaries+=("$dir/$program")
        done
    else
        cat "$dir.log"
        fail "$what"
    fi
}

build_consumers "$work/find-package" "the consumers do not build through find_package(kovaafp)" \
    "consumer_c consumer_cxx" -DCMAKE_PREFIX_PATH="$prefix"

# SameMajorVersion: 7.x satisfies a request for 7 or 7.0 only.
for wanted in 6 8 7.1; do
    if configure_consumer "$work/wants-$wanted" -DCMAKE_PREFIX_PATH="$prefix" -DKOVAAFP_CONSUMER_WANTS="$wanted"; then
        fail "find_package(kovaafp $wanted) accepted version 7.0.0"
    elif ! grep -q "compatible with requested version \"$wanted\"" "$work/wants-$wanted.log"; then
        cat "$work/wants-$wanted.log"
        fail "find_package(kovaafp $wanted) failed for another reason than the version"
    fi
done

# As on a real system: the library without the stand-ins, the platform's libraries elsewhere.
system=$work/system
platform=$work/platform
for component in runtime development; do
    cmake --install "$build" --prefix "$system" --component "$component" >/dev/null
done
cmake --install "$build" --prefix "$platform" --component devplatform >/dev/null
if configure_consumer "$work/no-platform" -DCMAKE_PREFIX_PATH="$system"; then
    fail "find_package(kovaafp) succeeded without any platform library"
elif ! grep -q 'libkovacore.so.7 not found' "$work/no-platform.log"; then
    cat "$work/no-platform.log"
    fail "find_package(kovaafp) without the platform failed without naming the missing library"
elif grep -q 'not found.*;' "$work/no-platform.log"; then
    fail "find_package(kovaafp)'s message holds stray ';': $(grep 'not found' "$work/no-platform.log")"
fi
build_consumers "$work/own-platform" "the C consumer does not build against the platform's own libraries" \
    consumer_c -DCMAKE_PREFIX_PATH="$system" -DKOVAAFP_PLATFORM_LIBDIR="$platform/$libdir"

# From the build folder, as from the install tree: its own kovaafp.pc and CMake package.
read -r -a pc_build <<<"$(PKG_CONFIG_LIBDIR=$build pkg-config --cflags --libs kovaafp)"
if "$cc" "${arch_flags[@]}" -std=c11 "${warnings[@]}" "$consumer_sources/consumer.c" "${pc_build[@]}" \
    -o "$work/consumer_c_build_pkgconfig"; then
    binaries+=("$work/consumer_c_build_pkgconfig")
else
    fail "the C consumer does not build through the build folder's kovaafp.pc: ${pc_build[*]}"
fi
build_consumers "$work/build-package" "the consumers do not build through the build folder's package (-Dkovaafp_DIR)" \
    "consumer_c consumer_cxx" -Dkovaafp_DIR="$build"

for binary in "${binaries[@]}"; do
    name=${binary#"$work"/}
    name=${name//\//-}
    root=$(new_sandbox "$name")
    library_path=()
    [[ $binary == "$work/own-platform/"* ]] && library_path=(LD_LIBRARY_PATH="$platform/$libdir")
    # No rpath from pkg-config: the loader is told where the build's libraries are.
    [[ $binary == *_build_pkgconfig ]] && library_path=(LD_LIBRARY_PATH="$build/lib")
    if env -u LD_LIBRARY_PATH "${library_path[@]}" KOVA_ROOT="$root" "$binary" >"$work/run.log" 2>&1; then
        echo "check-consumer: ok: $name: $(tail -n 1 "$work/run.log")"
    else
        cat "$work/run.log"
        fail "$name failed in its sandbox"
    fi
    stop_daemons "$root"
done
[[ ${#binaries[@]} -eq 8 ]] || fail "only ${#binaries[@]} of 8 consumer programs were built"

# --- the installed command, manual page and completion -----------------------------------
root=$(new_sandbox command)
got=$(env -u LD_LIBRARY_PATH "$prefix/bin/kovaafp" --root "$root" disconnect-quick get 2>&1)
[[ $got == off ]] || fail "installed kovaafp disconnect-quick get printed '$got', expected off"
got=$(env -u LD_LIBRARY_PATH "$prefix/bin/kovaafp" --root "$root" zone get --json 2>&1)
[[ $got == '{"zone":"Engineering"}' ]] || fail "installed kovaafp zone get --json printed '$got'"

page=$prefix/share/man/man1/kovaafp.1
warnings_text=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings_text ]] || fail "the manual page renders with warnings: $warnings_text"
[[ $(MANPATH=$prefix/share/man man -w kovaafp 2>/dev/null) == "$page" ]] ||
    fail "man -w kovaafp does not find the installed page under MANPATH=$prefix/share/man"
grep -q 'docs/command.md' "$page" || fail "the manual page does not refer to docs/command.md for the JSON formats"

# complete WORDS...: what the installed completion offers for the last word.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
             _kovaafp; printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$prefix/share/bash-completion/completions/kovaafp" "$@" | sort | tr '\n' ' '
}
while IFS='|' read -r words expected; do
    read -r -a line <<<"$words"
    [[ $words == *"''" ]] && line[-1]=""
    got=$(complete_words "${line[@]}")
    [[ $got == "$expected " ]] || fail "completion of '$words' gave '$got', expected '$expected'"
done <<CASES
kovaafp ti|timemachine
kovaafp disconnect-quick ''|--help get set
kovaafp bonjour o|off on
kovaafp timemachine set --|--help --old --root --verbose
$prefix/bin/kovaafp --root $root zones --interface ''|eth0 eth1
$prefix/bin/kovaafp --root $root zone set S|Sales Support
CASES

# --- the Python binding ----------------------------------------------------------------
bash "$consumer_sources/check-python.sh" "$build" "$prefix" "$work" || fail "the installed Python binding"

if [[ $failures -ne 0 ]]; then
    echo "check-consumer: $failures problem(s)"
    exit 1
fi
echo "check-consumer: OK: components, RPATH, pkg-config and find_package consumers, command, manual page, completion"
