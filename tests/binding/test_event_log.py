# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp.events: the platform's event log read back, as the stand-in's writer left it.

The web API's tests hold the reader's cases of torn, foreign and escaped lines;
here it meets the real writer, and its errors."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import kovaafp

LOG = "var/log/kova/events.log"


def test_the_bonjour_switches_come_back_newest_first(sandbox: Path) -> None:
    assert kovaafp.events(50) == []  # no log yet
    kovaafp.set_bonjour(True)
    kovaafp.set_bonjour(False)

    read = kovaafp.events(50)
    assert [(event["code"], event["action"]) for event in read] == [
        ("0x11800509", "switched off"), ("0x11800508", "switched on")]
    assert read[0]["texts"] == ["Bonjour Printer Broadcast", "", "", ""]
    assert [event["code"] for event in kovaafp.events(1)] == ["0x11800509"]


def test_a_link_in_place_of_the_log_is_not_followed(sandbox: Path, tmp_path: Path) -> None:
    elsewhere = tmp_path / "elsewhere.log"
    elsewhere.write_text("2026-01-01T10:00:00Z\t2\t1\t0x11800508\tplanted\t\t\t\n")
    log = sandbox / LOG
    log.parent.mkdir(parents=True, exist_ok=True)
    os.symlink(elsewhere, log)
    with pytest.raises(OSError):
        kovaafp.events(50)


@pytest.mark.parametrize("limit", [0, -1])
def test_a_limit_below_one_is_refused(sandbox: Path, limit: int) -> None:
    with pytest.raises(ValueError):
        kovaafp.events(limit)
