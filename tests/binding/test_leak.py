# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The zone list is freed: resident memory stays flat over many calls."""

from __future__ import annotations

import gc
import resource
from pathlib import Path

import kovaafp

LINES = 1000
WARM_UP_CALLS = 1000
CALLS = 20000
ALLOWED_GROWTH = 1024 * 1024
PAGE_SIZE = resource.getpagesize()


def resident_bytes() -> int:
    # statm's second field: resident pages of this process, now (not the peak).
    return int(Path("/proc/self/statm").read_text().split()[1]) * PAGE_SIZE


def atalkd_conf_of(lines: int) -> bytes:
    # Three zones a line out of forty, so every call lists all forty.
    return b"".join(
        b"eth%d -phase 2 -zone Zone%02d -zone \"Zone%02d\" -zone Zone%02d\n"
        % (number % 2, number % 40, (number + 1) % 40, (number + 2) % 40)
        for number in range(lines)
    )


def test_twenty_thousand_zone_lists_leave_resident_memory_flat(sandbox: Path) -> None:
    (sandbox / "usr/kova/etc/atalkd.conf").write_bytes(atalkd_conf_of(LINES))
    assert len(kovaafp.zones()) == 40
    for _ in range(WARM_UP_CALLS):
        kovaafp.zones()
    gc.collect()
    settled = resident_bytes()
    for _ in range(CALLS - WARM_UP_CALLS):
        kovaafp.zones()
    gc.collect()
    assert resident_bytes() - settled <= ALLOWED_GROWTH
