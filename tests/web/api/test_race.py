# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Two API clients (GET, then PATCH with If-Match), the binding and the command writing the
server zone at once: no two successful changes share a base revision, and the final files hold
the last success."""

import sys
import time
from pathlib import Path

import httpx
import kovaafp
import pytest

import web_sandbox

sys.path.insert(0, str(web_sandbox.REPOSITORY / "tests" / "support"))
import settings_race  # noqa: E402

RACE_SECONDS = 10.0
# (kind, how many processes of it)
WRITERS = (("api", 2), ("binding", 1), ("command", 1))
# Between two changes of the binding and of the command: a play or an administrator at a
# shell is far slower still.
PAUSE_SECONDS = 0.05


@pytest.mark.timeout(RACE_SECONDS + 90)
def test_api_clients_and_other_writers_lose_no_change(
        server: web_sandbox.Server, sandbox: Path, tmp_path: Path) -> None:
    initial = httpx.get(f"{server.url}api/v1/afp", headers=server.authorization).json()
    environment = web_sandbox.library_environment()
    command = Path(environment["KOVAAFP_LIBRARY"]).parents[1] / "bin" / "kovaafp"
    environment.update(KOVA_ROOT=str(sandbox), KOVAAFP_COMMAND=str(command),
                       KOVAAFP_WEB_URL=server.url, KOVAAFP_WEB_TOKEN=server.token,
                       KOVAAFP_RACE_PAUSE=str(PAUSE_SECONDS))
    until = time.monotonic() + RACE_SECONDS
    outs: list[Path] = []
    writers = []
    for kind, count in WRITERS:
        for number in range(count):
            out = tmp_path / f"{kind}{number}.jsonl"
            outs.append(out)
            writers.append(settings_race.start_writer(kind, f"{kind[0]}{number}", until, out,
                                                      environment))
    for writer in writers:
        assert writer.wait(timeout=RACE_SECONDS + 60) == 0

    successes = settings_race.read_successes(outs)
    for kind, _ in WRITERS:
        assert any(success.writer.startswith(kind[0]) for success in successes), \
            f"no {kind} change succeeded"
    final = httpx.get(f"{server.url}api/v1/afp", headers=server.authorization).json()
    problems = settings_race.check(successes, initial, final["appletalk"]["server_zone"],
                                   kovaafp.revision)
    assert problems == [], "\n".join(problems[:20])
