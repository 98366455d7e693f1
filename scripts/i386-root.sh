#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# The i386 packages installed with apt into a fresh Debian 12 i386 root, and checked
# there: the command over the bundled sandbox, kovaafp-web answering GET /api/v1/afp,
# the Ansible module on that root (tests/i386), then the binding's own tests.
#
# Usage: scripts/i386-root.sh DEBS WORK
#   DEBS  the folder of the i386 .deb files (scripts/package.sh i386 makes dist/i386)
#   WORK  a folder of this run's own; the root is made anew in WORK/root, each check's
#         output goes to WORK/NAME.log and their results to WORK/results
# Needs root (debootstrap, chroot, mount). The bootstrapped root with every package the
# .deb files depend on is kept as a tarball in KOVAAFP_ROOT_CACHE (default
# /var/cache/kovaafp), keyed by its list of packages: a later run extracts it and
# needs no network.
# Exits non-zero when any check fails; nothing is left mounted or running.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
suite=bookworm
cache=${KOVAAFP_ROOT_CACHE:-/var/cache/kovaafp}
# What the checks need in the root beside the packages' own dependencies: pytest for
# both runs, clang and mypy for the binding's prototype and typing tests, ansible-core
# for the module.
check_packages=(python3 python3-pytest python3-pytest-timeout clang mypy ansible-core)
# Each pytest run is bounded as a whole too, beside pytest-timeout's bound per test.
run_seconds=1200

usage() {
    echo "usage: $0 DEBS WORK" >&2
    exit 2
}
[[ $# -eq 2 ]] || usage
debs=$(cd "$1" && pwd)
work=$2
[[ $(id -u) -eq 0 ]] || { echo "i386-root: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
# In a mount namespace of its own: the mounts end with this script even when it is
# killed, and none reaches the machine's.
if [[ ${KOVAAFP_I386_PRIVATE_MOUNTS:-} != 1 ]]; then
    exec unshare --mount --propagation private env KOVAAFP_I386_PRIVATE_MOUNTS=1 bash "${BASH_SOURCE[0]}" "$@"
fi
shopt -s nullglob
deb_files=("$debs"/*.deb)
shopt -u nullglob
[[ ${#deb_files[@]} -gt 0 ]] || { echo "i386-root: no .deb files in $debs" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
root=$work/root

# The Debian mirror this machine's apt takes bookworm from (one-line or deb822 sources).
debian_mirror() {
    /usr/bin/python3 - "$suite" <<'EOF'
import glob, sys

suite = sys.argv[1]
files = ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]
for path in files:
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = line.split("#", 1)[0].split()
        if words[:1] != ["deb"]:
            continue
        words = words[1:]
        if words and words[0].startswith("["):
            while words and not words[0].endswith("]"):
                words.pop(0)
            words = words[1:]
        if len(words) >= 2 and words[1] == suite:
            print(words[0])
            sys.exit(0)
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    for stanza in text.split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if ":" in line and not line.startswith(("#", " ")):
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.split()
        if "deb" in fields.get("types", []) and suite in fields.get("suites", []) and fields.get("uris"):
            print(fields["uris"][0])
            sys.exit(0)
sys.exit("i386-root: no Debian mirror for " + suite + " in /etc/apt/sources.list*")
EOF
}

# The packages the .deb files depend on, the first of each set of alternatives, less
# the .deb files' own packages.
dependency_packages() {
    local deb own=() line
    for deb in "${deb_files[@]}"; do
        own+=("$(dpkg-deb -f "$deb" Package)")
    done
    for deb in "${deb_files[@]}"; do
        dpkg-deb -f "$deb" Pre-Depends Depends
    done | sed -E 's/^[A-Za-z-]+: //' | tr ',' '\n' |
        sed -E 's/\|.*//; s/\(.*\)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' | sort -u |
        while read -r line; do
            [[ " ${own[*]} " == *" $line "* ]] || echo "$line"
        done
}

# The .deb file that holds the library.
library_package() {
    local deb
    for deb in "${deb_files[@]}"; do
        # Not grep -q: dpkg-deb ended by SIGPIPE would fail the pipeline.
        if dpkg-deb -c "$deb" | grep '/libkovaafp\.so\.7' >/dev/null; then
            echo "$deb"
            return 0
        fi
    done
    echo "i386-root: no .deb file in $debs holds libkovaafp.so.7" >&2
    return 1
}

mounted=()
# mount_in_root SOURCE TARGET ARGS...: a mount under the root, undone on exit.
mount_in_root() {
    local target=$root/$2
    mkdir -p "$target"
    mount "${@:3}" "$1" "$target"
    mounted+=("$target")
}

# Ends what still runs in the root (daemons a failed check left), then unmounts in
# reverse order.
leave_root() {
    local entry pid
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        if [[ $(readlink "$entry/root" 2>/dev/null) == "$root" ]]; then
            echo "i386-root: ending pid $pid ($(cat "$entry/comm" 2>/dev/null)), left running in the root" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount "${mounted[index]}" || umount --lazy "${mounted[index]}" ||
            echo "i386-root: cannot unmount ${mounted[index]}" >&2
    done
    mounted=()
}
trap leave_root EXIT

# Only /proc of the host, and a /dev of the root's own with the few devices programs open.
mount_system() {
    mount_in_root proc proc -t proc
    mount_in_root devices dev -t tmpfs -o mode=0755,nosuid
    local device name major minor
    for device in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
        read -r name major minor <<<"$device"
        mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
    done
    mkdir -p "$root/dev/shm" "$root/dev/pts"
    mount_in_root shared-memory dev/shm -t tmpfs -o mode=1777,nosuid,nodev
    ln -s /proc/self/fd "$root/dev/fd"
}

# in_root COMMAND...: runs COMMAND in the root as an i686 machine, with a clean environment.
in_root() {
    setarch i686 chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TMPDIR=/tmp DEBIAN_FRONTEND=noninteractive "$@"
}

# logged LOG COMMAND...: COMMAND with its output in LOG, whose end is shown if it fails.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 </dev/null || {
        tail -n 30 "$log" >&2
        return 1
    }
}

# The root with its packages from the cache, or bootstrapped and then cached.
make_root() {
    local mirror packages key tarball started=$SECONDS
    mirror=$(debian_mirror)
    mapfile -t packages < <({ printf '%s\n' "${check_packages[@]}"; dependency_packages; } | sort -u)
    key=$(printf '%s\n' "$mirror" "$suite" "${packages[@]}" | sha256sum | cut -c1-16)
    tarball=$cache/i386-root-$key.tar.zst
    # Never into a mount: the namespace ends every mount of an earlier run, but the tree's
    # bind mount must not be reached even if one were left.
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    if [[ -f $tarball ]]; then
        tar --zstd -xpf "$tarball" -C "$root"
        echo "i386-root: root from $tarball in $((SECONDS - started)) s"
        return
    fi
    echo "i386-root: bootstrapping $suite i386 from $mirror with ${packages[*]}"
    logged "$work/debootstrap.log" debootstrap --arch=i386 --variant=minbase "$suite" "$root" "$mirror"
    mount_system
    logged "$work/apt-root.log" in_root apt-get install -y -q --no-install-recommends "${packages[@]}"
    in_root apt-get clean
    leave_root
    mkdir -p "$cache"
    # Written aside, then renamed: a run stopped halfway leaves no half tarball to reuse,
    # and two runs at once do not write into one file.
    tar --zstd -cpf "$tarball.partial.$$" --numeric-owner -C "$root" .
    mv "$tarball.partial.$$" "$tarball"
    find "$cache" -maxdepth 1 -name 'i386-root-*.tar.zst' ! -name "${tarball##*/}" -delete
    echo "i386-root: bootstrapped and cached as $tarball in $((SECONDS - started)) s"
}

install_debs() {
    local copies=$root/tmp/kovaafp-debs names=()
    mkdir -p "$copies"
    cp "${deb_files[@]}" "$copies/"
    for deb in "${deb_files[@]}"; do
        names+=("./tmp/kovaafp-debs/${deb##*/}")
    done
    # From /, so that the relative paths name the local files for apt.
    logged "$work/apt-debs.log" \
        in_root sh -c 'cd / && exec apt-get install -y -q --no-install-recommends "$@"' apt-get "${names[@]}"
    grep -E '^(Setting up|[0-9]+ upgraded)' "$work/apt-debs.log"
}

# The tree, read-only: the tests, the sandbox and the collection's source are taken from
# it, and nothing the checks do may write into it.
mount_tree() {
    mount_in_root "$repo" srv/kovaafp --bind
    mount -o remount,bind,ro "$root/srv/kovaafp"
}

results=()
failures=0
# check NAME COMMAND...: one check in the root; its pytest closing line goes into the results.
check() {
    local name=$1 log=$work/$1.log status
    shift
    echo
    echo "==== [i386] $name"
    if in_root timeout "$run_seconds" "$@" 2>&1 | tee "$log"; then
        status=0
    else
        status=$?
    fi
    local closing
    closing=$(grep -E '^=*\s*[0-9]+ (passed|failed|error)' "$log" | tail -n 1 | sed -E 's/^=+ | =+$//g')
    if [[ $status -eq 0 ]]; then
        results+=("$(printf '%-9s ok      %s' "$name" "${closing:-no closing line from pytest}")")
    else
        results+=("$(printf '%-9s FAILED  %s' "$name" "${closing:-exit status $status}")")
        failures=$((failures + 1))
    fi
}

make_root
mount_system
install_debs
mount_tree

library_deb=$(library_package)
library=$(in_root dpkg -L "$(dpkg-deb -f "$library_deb" Package)" | grep '/libkovaafp\.so\.7$' | head -n 1)
# The upstream part of the package's version: what the binding reports.
version=$(dpkg-deb -f "$library_deb" Version | sed -E 's/^[0-9]+://; s/-[^-]*$//')
pytest=(python3 -m pytest -p no:cacheprovider --timeout=300 -rs)
check installed env PYTHONDONTWRITEBYTECODE=1 KOVAAFP_LIBRARY="$library" \
    "${pytest[@]}" -v /srv/kovaafp/tests/i386
# From a folder without the package, so the in-process tests import the installed one;
# those that start a Python of their own with the tree's package load the installed library.
# The installed command is the one the race writes with; the type hints are checked by mypy
# alone (pyright comes from npm); the arithmetic mirror needs a build tree's probe program.
check binding sh -c 'cd /root && exec "$@"' binding env PYTHONDONTWRITEBYTECODE=1 \
    KOVAAFP_LIBRARY="$library" KOVAAFP_PROJECT_VERSION="$version" \
    KOVAAFP_COMMAND=/usr/bin/kovaafp KOVAAFP_PYRIGHT= \
    "${pytest[@]}" -q --ignore=/srv/kovaafp/tests/binding/test_arithmetic_mirror.py /srv/kovaafp/tests/binding

echo
echo "==== [i386] results"
printf '%s\n' "${results[@]}" | tee "$work/results"
[[ $failures -eq 0 ]]
