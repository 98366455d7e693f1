# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""GET /api/v1/afp read in the server's reader process, and answered when that process is not.

That its reads are fresh and carry the server's own revisions, the tests of the
changes and of If-Match show through it.
"""

import io
import os
import signal
import time
from pathlib import Path
from typing import Any

import httpx
import kovaafp
import pytest

import web_sandbox
from kovaafp_web import reader_process
from kovaafp_web.settings_reads import Read
from test_api import BUNDLED_DOCUMENT


def reader_pids(server: web_sandbox.Server) -> list[int]:
    children = Path(f"/proc/{server.process.pid}/task/{server.process.pid}/children")
    return [pid for pid in map(int, children.read_text().split())
            if b"kovaafp_web.reader_process" in Path(f"/proc/{pid}/cmdline").read_bytes()]


def wait_for(condition: Any, seconds: float = 10) -> None:
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "not within the time"
        time.sleep(0.05)


def process_ended(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # Ended but not yet collected by its parent.
    return Path(f"/proc/{pid}/stat").read_text().split(")")[1].split()[0] == "Z"


def test_a_reader_killed_is_answered_for_then_started_again(
        server: web_sandbox.Server, client: httpx.Client) -> None:
    readers = reader_pids(server)
    for _ in range(2):  # the second time within RESTART_SECONDS of the start before
        [killed] = readers
        os.kill(killed, signal.SIGKILL)
        wait_for(lambda: process_ended(killed))
        for on in (True, False):
            assert client.put("/api/v1/afp/quick-disconnect", json={"on": on}).status_code == 200
            answer = client.get("/api/v1/afp")
            assert answer.status_code == 200, answer.text
            assert answer.json()["quick_disconnect"] is on
        wait_for(lambda: client.get("/api/v1/afp").status_code == 200
                 and reader_pids(server) not in ([], [killed]),
                 reader_process.RESTART_SECONDS + 5)
        readers = reader_pids(server)
    server.stop()
    assert "Traceback" not in server.log.read_text()


def test_a_failed_read_is_answered_by_the_route_and_the_reader_stays(
        server: web_sandbox.Server, client: httpx.Client, sandbox: Path) -> None:
    [reader] = reader_pids(server)
    afp_conf = sandbox / "etc/afp.conf"
    kept = afp_conf.read_bytes()
    afp_conf.unlink()
    afp_conf.mkdir()  # the quick-disconnect setting cannot be read
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 500, answer.text  # a file that cannot be read
    assert answer.json()["error"]["function"] == "KOVAAFPDisconnectQuickGet"
    assert "etag" not in answer.headers
    afp_conf.rmdir()
    afp_conf.write_bytes(kept)
    assert client.get("/api/v1/afp").json() == BUNDLED_DOCUMENT
    assert reader_pids(server) == [reader]


@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGKILL])
def test_the_reader_ends_with_the_server(server: web_sandbox.Server, ending: int) -> None:
    [reader] = reader_pids(server)
    server.process.send_signal(ending)
    server.process.wait(timeout=10)
    wait_for(lambda: process_ended(reader))


def test_each_request_line_is_answered_by_a_frame(monkeypatch: pytest.MonkeyPatch) -> None:
    outcomes: list[Any] = [Read(body=b'{"a":1}', revision="r1", document=BUNDLED_DOCUMENT),  # type: ignore[arg-type]
                           kovaafp.Error("KOVAAppleZoneGet", -1, 0x0E05),
                           Read(body=b"{}", revision="r2", document=BUNDLED_DOCUMENT)]  # type: ignore[arg-type]

    def next_read() -> Read:
        outcome = outcomes.pop(0)
        if isinstance(outcome, Exception):
            raise outcome
        return outcome  # type: ignore[no-any-return]

    monkeypatch.setattr(reader_process, "read_settings", next_read)
    answers = io.BytesIO()
    reader_process.serve(io.BytesIO(b"\n\n\n"), answers)
    frames = answers.getvalue()
    assert frames == (reader_process.FRAME.pack(1, 10) + b'r1\n{"a":1}'
                      + reader_process.FRAME.pack(0, 0)
                      + reader_process.FRAME.pack(1, 5) + b"r2\n{}")
