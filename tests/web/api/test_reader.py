"""GET /api/v1/afp read in the server's reader process, and answered when that process is not.

That its reads are fresh and carry the server's own revisions, the tests of the
changes and of If-Match show through it.
"""

import asyncio
import contextlib
import fcntl
import io
import os
import signal
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Any

import httpx
import kovaafp
import pytest

import web_sandbox
from kovaafp_web import reader_process, settings_reads
from kovaafp_web.settings_reads import Read
from test_api import BUNDLED_DOCUMENT

# How long the library's zone list waits for its lock.
ZONE_LOCK_SECONDS = 5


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


def test_a_failed_read_is_answered_in_parts_and_the_reader_stays(
        server: web_sandbox.Server, client: httpx.Client, sandbox: Path) -> None:
    [reader] = reader_pids(server)
    afp_conf = sandbox / "etc/afp.conf"
    kept = afp_conf.read_bytes()
    afp_conf.unlink()
    afp_conf.mkdir()  # the quick-disconnect setting cannot be read
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 200, answer.text
    assert answer.json()["quick_disconnect"] is None
    assert answer.json()["unreadable"][0]["function"] == "KOVAAFPDisconnectQuickGet"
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


def test_each_request_number_is_answered_by_a_frame_that_names_it(
        monkeypatch: pytest.MonkeyPatch) -> None:
    outcomes: list[Any] = [Read(body=b'{"a":1}', tag='"r1-d"', document=BUNDLED_DOCUMENT),  # type: ignore[arg-type]
                           kovaafp.Error("KOVAAppleZoneGet", -1, 0x0E05),
                           Read(body=b"{}", tag='"r2-d"', document=BUNDLED_DOCUMENT)]  # type: ignore[arg-type]

    def next_read() -> Read:
        outcome = outcomes.pop(0)
        if isinstance(outcome, Exception):
            raise outcome
        return outcome  # type: ignore[no-any-return]

    monkeypatch.setattr(reader_process, "read_settings", next_read)
    answers = io.BytesIO()
    # A line that is no request number is read by nobody: it is not answered.
    reader_process.serve(io.BytesIO(b"7\nstray\n\n8\n9\n"), answers)
    failed_call = b'{"function": "KOVAAppleZoneGet", "result": -1, "last_error": 3589}'
    assert answers.getvalue() == (
        reader_process.FRAME.pack(7, 1, 14) + b'"r1-d"\n{"a":1}'
        + reader_process.FRAME.pack(8, 0, len(failed_call)) + failed_call
        + reader_process.FRAME.pack(9, 1, 9) + b'"r2-d"\n{}')


def test_stray_lines_on_the_readers_input_shift_no_answer(
        server: web_sandbox.Server, client: httpx.Client) -> None:
    [reader] = reader_pids(server)
    with open(f"/proc/{reader}/fd/0", "wb", buffering=0) as reader_input:
        reader_input.write(b"\n12345\nnot a number\n")
    for on in (True, False, True, False):
        assert client.put("/api/v1/afp/quick-disconnect", json={"on": on}).status_code == 200
        answer = client.get("/api/v1/afp")
        assert answer.status_code == 200, answer.text
        assert answer.json()["quick_disconnect"] is on  # an answer read before would show the last
    assert reader_pids(server) == [reader]


def test_a_stopped_reader_holds_no_request_past_its_deadline_and_is_replaced(
        server: web_sandbox.Server, client: httpx.Client) -> None:
    [stopped] = reader_pids(server)
    os.kill(stopped, signal.SIGSTOP)
    try:
        started = time.monotonic()
        with ThreadPoolExecutor(4) as asking:
            answers = list(asking.map(lambda _: client.get("/api/v1/afp"), range(4)))
        waited = time.monotonic() - started
    finally:
        with contextlib.suppress(ProcessLookupError):  # ended meanwhile, as it should be
            os.kill(stopped, signal.SIGCONT)
    assert waited < settings_reads.READ_SECONDS + 3
    for answer in answers:
        assert answer.status_code in (200, 503), answer.text
        if answer.status_code == 503:
            assert answer.headers["Retry-After"] == "1"
    assert 503 in {answer.status_code for answer in answers}
    wait_for(lambda: process_ended(stopped))
    assert client.get("/api/v1/afp").json() == BUNDLED_DOCUMENT
    assert reader_pids(server) not in ([], [stopped])


def test_a_held_zone_list_lock_is_waited_for_once(
        server: web_sandbox.Server, client: httpx.Client, sandbox: Path) -> None:
    lock_file = sandbox / "run/lock/kova/10.lock"  # the zone list's resource, 0x10
    lock_file.parent.mkdir(parents=True, exist_ok=True)
    with lock_file.open("w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        started = time.monotonic()
        answer = client.get("/api/v1/afp")
        waited = time.monotonic() - started
    assert answer.status_code == 503, answer.text
    assert answer.json()["error"]["last_error"] == 0x0E05
    assert answer.headers["Retry-After"] == "1"
    assert waited < 2 * ZONE_LOCK_SECONDS - 1, waited  # one wait, not the reader's and the server's
    assert client.get("/api/v1/afp").status_code == 200


def test_a_shared_read_tells_its_failure_to_all_who_joined_and_outlives_a_deadline(
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(settings_reads, "READ_SECONDS", 0.2)
    release = asyncio.Event()
    finished: list[str] = []
    outcomes: list[Any] = ["first", kovaafp.Error("KOVAAppleZoneGet", -1, 0x0E01), "third"]

    async def run() -> str:
        outcome = outcomes.pop(0)
        if outcome == "first":
            await release.wait()  # held past the deadline of the request that started it
        finished.append(str(outcome))
        if isinstance(outcome, Exception):
            raise outcome
        return str(outcome)

    async def requests() -> list[Any]:
        reads = settings_reads.SharedReads(run)
        started = asyncio.ensure_future(reads.read())
        await asyncio.sleep(0.1)  # the two that join have their deadlines 0.1 s later
        joined = [asyncio.ensure_future(reads.read()) for _ in range(2)]
        with pytest.raises(settings_reads.ReadTimedOut):
            await started
        release.set()  # the read goes on for the others: never cut in the middle
        results = await asyncio.gather(*joined, return_exceptions=True)
        return [*results, await reads.read()]

    joined_first, joined_second, after = asyncio.run(asyncio.wait_for(requests(), 10))
    assert finished == ["first", "KOVAAppleZoneGet failed (result -1): a file cannot be read "
                                 "(last error 0x0E01)", "third"]
    # Both joined during the first read, so both were answered by the read after it.
    assert isinstance(joined_first, kovaafp.Error) and isinstance(joined_second, kovaafp.Error)
    assert after == "third"
