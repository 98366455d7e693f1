#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Builds the Debian packages of one architecture from debian/ into dist/ARCH/:
# the .deb files (with their -dbgsym packages), the .changes and the .buildinfo.
#   amd64  a native build, with the tests unless DEB_BUILD_OPTIONS says nocheck
#   i386   a cross build with Debian's i686-linux-gnu toolchain; the tests cannot
#          run in a cross build (the i386 suite of scripts/test.sh runs them on
#          the installed packages in an i386 root)
# The build runs in a copy of the working tree (tracked and untracked files, not
# ignored ones), so the tree gets nothing but dist/ARCH/. Missing build
# dependencies are installed with apt-get build-dep first (as root or with sudo).
#
# Usage: scripts/package.sh ARCH
# Environment:
#   KOVAAFP_JOBS       parallel build jobs (default: nproc)
#   DEB_BUILD_OPTIONS  passed on to the build, parallel= added (nocheck: no tests)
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

# A build for another architecture than the machine's is a cross build; its
# profiles leave out what only the tests need.
build_options=(-us -uc -b)
dependency_options=()
if [[ $arch != "$native_arch" ]]; then
    build_options+=(--host-arch "$arch" --build-profiles=cross,nocheck)
    dependency_options=(--host-architecture "$arch" --build-profiles cross,nocheck)
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
fi
jobs=${KOVAAFP_JOBS:-$(nproc)}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
else
    as_root=(sudo -n)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kovaafp-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# copy_tree DIR: the working tree's files as git sees them, into DIR.
copy_tree() {
    mkdir -p "$1"
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
        tar --create --file=- --null --files-from=- --ignore-failed-read 2>/dev/null) |
        tar --extract --file=- --directory="$1"
}

# install_build_dependencies DIR: what debian/control asks for that the machine lacks.
install_build_dependencies() {
    local profiles=()
    [[ ${#dependency_options[@]} -eq 0 ]] || profiles=(-a "$arch" -P cross,nocheck)
    if dpkg-checkbuilddeps "${profiles[@]}" "$1/debian/control" 2>/dev/null; then
        return 0
    fi
    echo "package.sh: installing the build dependencies for $arch"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
        build-dep -y -q --no-install-recommends "${dependency_options[@]}" "$1" </dev/null
}

source_dir=$work/libkovaafp
copy_tree "$source_dir"
install_build_dependencies "$source_dir"

echo "package.sh: building the $arch packages (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
# Debian's own tools only, as on a build daemon: no Python or compiler of /usr/local
# or of a user's PATH.
(cd "$source_dir" && PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg-buildpackage "${build_options[@]}")

dist=$repo/dist/$arch
rm -rf "$dist"
mkdir -p "$dist"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$dist"/
echo "package.sh: packages in $dist:"
(cd "$dist" && ls -1 ./*.deb | sed 's|^\./|  |')
