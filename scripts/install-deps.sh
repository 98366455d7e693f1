#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Installs what building and testing need on Debian 12 (amd64), and only what is
# missing, so a second run costs a few dpkg queries and no network.
set -euo pipefail

packages=(
    cmake ninja-build g++ g++-multilib pkg-config
    libicu-dev libicu-dev:i386
    libsystemd-dev libsystemd-dev:i386
    libgtest-dev libgmock-dev googletest
    libbenchmark-dev libcli11-dev
    python3 python3-dbusmock dbus-daemon
    valgrind clang clang-format libclang-rt-14-dev abigail-tools
    binutils strace mawk time man-db groff-base file dpkg-dev
    python3-pytest python3-pytest-timeout python3-setuptools mypy python3-fastapi python3-uvicorn python3-httpx
    chromium ansible-core openssh-server wrk nodejs
    python3-voluptuous systemd reuse iproute2 python3-pytest-timeout
    pylint python3-pycodestyle yamllint shellcheck
    # The Debian packages (debian/control's Build-Depends, which the deb suite checks
    # against this list), lintian, and debootstrap for the i386 build root.
    debhelper dh-python python3-all pybuild-plugin-pyproject lintian debootstrap
    # The i386 suite's root: its keyring, and zstd for the cached tarball of it.
    debian-archive-keyring zstd
    # The cockpit suite: Debian's Cockpit, and sudo for its user with administrative access.
    cockpit-ws cockpit-bridge cockpit-system sudo
)
# Debian's nodejs comes without npm; a nodejs of its own upstream brings it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo -n)
else
    echo "install-deps: not root and no sudo; cannot install packages" >&2
    exit 1
fi

native_arch=$(dpkg --print-architecture)

# An unqualified name counts as installed only for the native architecture (or
# "all"): libicu-dev:i386 alone must not hide a missing libicu-dev:amd64.
is_installed() {
    local name=$1 status arch
    while IFS='|' read -r status arch; do
        [[ $status == ii* ]] || continue
        if [[ $name == *:* || $arch == "$native_arch" || $arch == all ]]; then
            return 0
        fi
    done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Architecture}\n' "$name" 2>/dev/null || true)
    return 1
}

# The web front's system user and the group that may reach the settings helper's
# socket, as the kovaafp-web package's maintainer scripts make them.
make_accounts() {
    getent group kovaafp >/dev/null || "${as_root[@]}" groupadd --system kovaafp
    getent passwd kovaafp-web >/dev/null ||
        "${as_root[@]}" useradd --system --gid kovaafp --no-create-home \
            --home-dir /nonexistent --shell /usr/sbin/nologin kovaafp-web
    id -nG kovaafp-web | tr ' ' '\n' | grep -qx kovaafp ||
        "${as_root[@]}" usermod --append --groups kovaafp kovaafp-web
}

missing=()
for package in "${packages[@]}"; do
    is_installed "$package" || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps: all ${#packages[@]} packages present"
    make_accounts
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
make_accounts
