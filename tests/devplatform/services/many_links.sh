#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# The machine's interface tests on a machine with more links than the 32 records the
# library asks for: in a network namespace of its own with 55 bridges beside loopback.
# Usage: many_links.sh NETSDK_TEST_BINARY. Exits 77 (skipped) where this machine gives
# no user and network namespace to do it in.
set -euo pipefail

tests=$1
if ! unshare -rnm true 2>/dev/null; then
    echo "many_links: no user and network namespace here; skipped"
    exit 77
fi
# The fresh sysfs shows the namespace's links, as getifaddrs and if_nameindex see them.
exec unshare -rnm bash -c '
    set -e
    mount -t sysfs sysfs /sys
    for i in $(seq 1 55); do ip link add "bridge$i" type bridge; done
    echo "many_links: $(ls /sys/class/net | wc -l) links"
    exec "$1" --gtest_filter="MachineInterfaces.*"
' many_links "$tests"
