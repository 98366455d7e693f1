# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Many threads at once: no exception, no torn file, each failure with its own thread's last error."""

from __future__ import annotations

import os
import random
import threading
import time
from collections.abc import Callable
from pathlib import Path

import kovaafp

THREADS = 16
SECONDS = float(os.environ.get("KOVAAFP_THREAD_SECONDS", "10"))
ZONES = ["Engineering", "Sales", "Lab", "Marketing", "Support"]
SHARES = ["TimeMachine", "Projects", "Backup-Ä"]
INVALID_ARGUMENT = 0x0D00
# The platform refuses a share name with a control character.
REFUSED_SHARE = "Bad\x01Share"


def check_reads() -> None:
    assert isinstance(kovaafp.quick_disconnect(), bool)
    assert kovaafp.server_zone() in ZONES
    listed = kovaafp.zones()
    assert [zone.name for zone in listed] == ZONES
    assert [zone.first for zone in listed] == [True, False, False, False, False]
    assert sum(zone.current for zone in listed) == 1
    assert kovaafp.time_machine_share() in SHARES + [None]
    document = kovaafp.settings_document()
    assert document["appletalk"]["server_zone"] in ZONES


def write_something(chance: random.Random) -> None:
    writes: list[Callable[[], object]] = [
        lambda: kovaafp.set_quick_disconnect(chance.random() < 0.5),
        lambda: kovaafp.set_server_zone(chance.choice(ZONES)),
        lambda: kovaafp.set_time_machine_share(chance.choice(SHARES)),
        lambda: kovaafp.apply_afp_page(chance.choice(SHARES)),
        lambda: kovaafp.delete_time_machine_share(chance.choice(SHARES)),
        lambda: kovaafp.set_bonjour(chance.random() < 0.5),
    ]
    chance.choice(writes)()


def switch_appletalk(chance: random.Random) -> None:
    # The stored value stays "yes": each call ends and restarts the sandbox's afpd.
    kovaafp.set_appletalk(True, chance.choice(ZONES))


def fail_with_own_last_error(chance: random.Random) -> None:
    try:
        kovaafp.set_time_machine_share(REFUSED_SHARE)
    except kovaafp.Error as error:
        assert (error.function, error.last_error) == ("KOVAAFPTimeMachineSet", INVALID_ARGUMENT)
    else:
        raise AssertionError("a refused share was stored")


def read_and_write(chance: random.Random) -> None:
    if chance.random() < 0.5:
        check_reads()
    else:
        write_something(chance)


def test_sixteen_threads_mixing_reads_and_writes(sandbox: Path) -> None:
    kovaafp.set_time_machine_share(SHARES[0])
    work: list[Callable[[random.Random], None]] = [switch_appletalk, fail_with_own_last_error, fail_with_own_last_error]
    work += [read_and_write] * (THREADS - len(work))
    failures: list[BaseException] = []
    calls = [0] * THREADS
    start = threading.Barrier(THREADS)
    deadline = time.monotonic() + SECONDS

    def run(index: int) -> None:
        chance = random.Random(index)
        start.wait()
        try:
            while time.monotonic() < deadline:
                work[index](chance)
                calls[index] += 1
        except BaseException as failure:  # noqa: BLE001 - reported below with its thread
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(index,), name=f"caller-{index}") for index in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert failures == []
    assert all(count > 0 for count in calls), calls
    check_reads()
    key_lines = [line for line in (sandbox / "etc/afp.conf").read_text().splitlines() if "disconnect time" in line]
    assert key_lines in (["disconnect time= 0"], ["disconnect time= 48"])
    server_lines = [line for line in (sandbox / "usr/kova/etc/afpd.conf").read_text().splitlines() if "-nouservol" in line]
    assert len(server_lines) == 1 and server_lines[0].endswith('-setuplog "default log_info /var/log/afpd.log"')
