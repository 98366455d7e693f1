#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Builds the Debian packages of one architecture from debian/ into dist/ARCH/:
# the .deb files (with their -dbgsym packages), the .changes and the .buildinfo.
#   amd64  built on this machine
#   i386   built natively in a Debian 12 i386 root (debootstrap, kept between
#          runs), since Debian 12's i386 cross compiler conflicts with the
#          gcc-multilib that the m32 suite needs
# Either way the tests run in the build unless DEB_BUILD_OPTIONS says nocheck.
# The build runs in a copy of the working tree (tracked and untracked files, not
# ignored ones), so the tree gets nothing but dist/ARCH/. Missing build
# dependencies are installed with apt-get build-dep first.
#
# Usage: scripts/package.sh ARCH
# Environment:
#   KOVAAFP_JOBS        parallel build jobs (default: nproc)
#   KOVAAFP_BUILD_ROOT  the i386 build root (default: /var/cache/kovaafp/build-root-i386)
#   DEB_BUILD_OPTIONS   passed on to the build, parallel= added (nocheck: no tests)
set -euo pipefail

usage() {
    sed -n '/^# Usage:/,/^#   DEB_BUILD_OPTIONS/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[[ $# -eq 1 ]] || usage
arch=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native_arch=$(dpkg --print-architecture)
case $arch in
    amd64 | i386) ;;
    *) echo "package.sh: unknown architecture '$arch' (known: amd64 i386)" >&2; exit 2 ;;
esac
if [[ $arch != "$native_arch" && $(id -u) -ne 0 ]]; then
    # debootstrap, mount and chroot.
    exec sudo -n --preserve-env=KOVAAFP_JOBS,KOVAAFP_BUILD_ROOT,DEB_BUILD_OPTIONS bash "$0" "$@"
fi

jobs=${KOVAAFP_JOBS:-$(nproc)}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
# Debian's own tools only, as on a build daemon: no Python or compiler of
# /usr/local or of a user's PATH.
build_path=/usr/sbin:/usr/bin:/sbin:/bin
dist=$repo/dist/$arch

# What this run mounted and made, undone at its end: mounts last made first.
mounts=()
scratch=()
cleanup() {
    local index
    for ((index = ${#mounts[@]} - 1; index >= 0; index--)); do
        umount "${mounts[index]}" || true
    done
    [[ ${#scratch[@]} -eq 0 ]] || rm -rf "${scratch[@]}"
}
trap cleanup EXIT

# collect DIR: the packages that a build left in DIR, into dist/ARCH/.
collect() {
    rm -rf "$dist"
    mkdir -p "$dist"
    mv "$1"/*.deb "$1"/*.changes "$1"/*.buildinfo "$dist"/
    echo "package.sh: packages in $dist:"
    (cd "$dist" && ls -1 ./*.deb | sed 's|^\./|  |')
}

# build_here: the packages of this machine's architecture, built on it.
build_here() {
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/kovaafp-package.XXXXXX")
    scratch+=("$work")
    bash "$repo/scripts/copy-tree.sh" "$work/libkovaafp"
    cd "$work/libkovaafp"
    if ! dpkg-checkbuilddeps 2>/dev/null; then
        echo "package.sh: installing the build dependencies"
        local as_root=()
        [[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
            build-dep -y -q --no-install-recommends ./ </dev/null
    fi
    echo "package.sh: building the $arch packages (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
    PATH=$build_path dpkg-buildpackage -us -uc -b
    collect "$work"
}

# host_sources: the deb lines of this machine's apt for Debian 12 (bookworm,
# its updates and its security archive), so that the build root builds against
# the same point release as the machine.
host_sources() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
        awk '$2 ~ /^bookworm(-updates|-security)?$/ { print "deb " $0 }' | sort -u
}

# make_build_root DIR: a minimal Debian 12 root of ARCH with build-essential,
# up to date, where nothing starts a service.
make_build_root() {
    local sources mirror
    sources=$(host_sources)
    mirror=$(awk '$3 == "bookworm" { print $2; exit }' <<<"$sources")
    [[ -n $mirror ]] || { echo "package.sh: no bookworm archive in this machine's apt sources" >&2; return 1; }
    echo "package.sh: making the $arch build root $1 (from $mirror)"
    rm -rf "$1"
    debootstrap --arch="$arch" --variant=buildd bookworm "$1" "$mirror" >"$1.log" 2>&1 ||
        { tail -n 20 "$1.log" >&2; return 1; }
    printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
    chmod 755 "$1/usr/sbin/policy-rc.d"
    printf '%s\n' "$sources" >"$1/etc/apt/sources.list"
    chroot "$1" /usr/bin/env -i PATH="$build_path" DEBIAN_FRONTEND=noninteractive \
        sh -ec 'apt-get update -q && apt-get upgrade -y -q' >>"$1.log" 2>&1 ||
        { tail -n 20 "$1.log" >&2; return 1; }
    touch "$1/.kovaafp-build-root"
}

# mount_into ROOT: what a build and its tests need of the kernel, for this run.
mount_into() {
    mount -t proc proc "$1/proc" && mounts+=("$1/proc")
    mount -t sysfs sysfs "$1/sys" && mounts+=("$1/sys")
    mount --bind /dev "$1/dev" && mounts+=("$1/dev")
    mount --bind /dev/pts "$1/dev/pts" && mounts+=("$1/dev/pts")
}

# build_in_root: the packages of another architecture that this kernel runs,
# built natively in a root of that architecture.
build_in_root() {
    local root=${KOVAAFP_BUILD_ROOT:-/var/cache/kovaafp/build-root-$arch}
    mkdir -p "$(dirname "$root")"
    # One build at a time in a root.
    exec 9>"$root.lock"
    flock --timeout 3600 9
    [[ -e $root/.kovaafp-build-root ]] || make_build_root "$root"
    mount_into "$root"
    rm -rf "$root/build"
    scratch+=("$root/build")
    bash "$repo/scripts/copy-tree.sh" "$root/build/libkovaafp"
    echo "package.sh: building the $arch packages in $root (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
    chroot "$root" /usr/bin/env -i PATH="$build_path" HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS" \
        sh -ec 'cd /build/libkovaafp
                if ! dpkg-checkbuilddeps 2>/dev/null; then
                    echo "package.sh: installing the build dependencies in the build root"
                    apt-get update -q
                    apt-get build-dep -y -q --no-install-recommends ./ </dev/null
                fi
                dpkg-buildpackage -us -uc -b'
    collect "$root/build"
}

if [[ $arch == "$native_arch" ]]; then
    build_here
else
    build_in_root
fi
