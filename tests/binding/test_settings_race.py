# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The binding and the command writing the server zone from several processes at once: with
the settings lock no checked change is made on a reading another change has outdated."""

from __future__ import annotations

import os
import time
from pathlib import Path

import pytest

import kovaafp
import settings_race

RACE_SECONDS = 10.0
# (kind, how many processes of it)
WRITERS = (("binding", 3), ("command", 2))


@pytest.mark.timeout(RACE_SECONDS + 60)
def test_writers_in_many_processes_lose_no_change(sandbox: Path, tmp_path: Path) -> None:
    if "KOVAAFP_COMMAND" not in os.environ:
        pytest.fail("KOVAAFP_COMMAND must name the built kovaafp command")
    initial = kovaafp.settings_document()
    # The writers load this very binding.
    package_folder = str(Path(kovaafp.__file__).resolve().parents[1])
    environment = {**os.environ, "KOVA_ROOT": str(sandbox), "PYTHONPATH": package_folder}
    until = time.monotonic() + RACE_SECONDS
    outs: list[Path] = []
    writers = []
    for kind, count in WRITERS:
        for number in range(count):
            out = tmp_path / f"{kind}{number}.jsonl"
            outs.append(out)
            writers.append(settings_race.start_writer(kind, f"{kind[0]}{number}", until, out, environment))
    for writer in writers:
        assert writer.wait(timeout=RACE_SECONDS + 30) == 0

    successes = settings_race.read_successes(outs)
    for kind, _ in WRITERS:
        assert any(success.writer.startswith(kind[0]) for success in successes), f"no {kind} change succeeded"
    assert settings_race.check(successes, dict(initial), kovaafp.server_zone(), kovaafp.revision) == []
