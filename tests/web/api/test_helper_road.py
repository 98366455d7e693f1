# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The front's road to the settings: its helper stalled, gone, started again; and the front
itself, which never loads the library and holds no privilege."""

import asyncio
import fcntl
import os
import signal
import subprocess
import time
from pathlib import Path
from typing import Any, Iterator

import httpx
import pytest

import web_sandbox

READ_SECONDS = 8  # the read deadline of GET /api/v1/afp
HELPER_SOCKET = "run/kovaafp/helper.sock"


def children_of(pid: int) -> list[int]:
    return [int(child) for child in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]


def helper_pid(server: web_sandbox.Server) -> int:
    """The helper the front started: the child of its keeper, the front's child."""
    [pid] = [helper for keeper in children_of(server.process.pid) for helper in children_of(keeper)
             if b"kovaafp_helper" in Path(f"/proc/{helper}/cmdline").read_bytes()]
    return pid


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
    return Path(f"/proc/{pid}/stat").read_text().split(")")[1].split()[0] == "Z"


@pytest.fixture
def stopped_helper(server: web_sandbox.Server) -> Iterator[int]:
    pid = helper_pid(server)
    os.kill(pid, signal.SIGSTOP)
    try:
        yield pid
    finally:
        os.kill(pid, signal.SIGCONT)


def test_a_stalled_helper_is_answered_503_within_the_deadline_and_then_served_again(
        client: httpx.Client, stopped_helper: int) -> None:
    for method, path, body in [("GET", "/api/v1/afp", None),
                               ("POST", "/api/v1/afp/plan", {"bonjour": {"enabled": True}})]:
        started = time.monotonic()
        answer = client.request(method, path, json=body)
        waited = time.monotonic() - started
        assert answer.status_code == 503, answer.text
        assert answer.headers["Retry-After"] == "1"
        assert "within 8 s" in answer.json()["detail"]
        assert READ_SECONDS - 0.5 < waited < READ_SECONDS + 3
    os.kill(stopped_helper, signal.SIGCONT)
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 200
    assert answer.json()["appletalk"]["server_zone"] == "Engineering"


def test_a_helper_gone_is_503_saying_so_and_one_started_again_is_reached(
        server: web_sandbox.Server, client: httpx.Client, sandbox: Path) -> None:
    killed = helper_pid(server)
    os.kill(killed, signal.SIGKILL)
    wait_for(lambda: process_ended(killed))
    for method, path, body in [("GET", "/api/v1/afp", None),
                               ("PUT", "/api/v1/afp/quick-disconnect", {"on": True}),
                               ("GET", "/api/v1/events", None)]:
        answer = client.request(method, path, json=body)
        assert answer.status_code == 503, answer.text
        assert answer.headers["Retry-After"] == "1"
        assert "the settings helper does not answer on its socket" in answer.json()["detail"]
    # A helper started anew on the same socket, as its unit would: the front reaches it.
    build = Path(web_sandbox.library_environment()["KOVAAFP_LIBRARY"]).parents[1]
    helper = subprocess.Popen([str(build / "bin" / "kovaafp-helper"), "--root", str(sandbox)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: client.put("/api/v1/afp/quick-disconnect", json={"on": True}).status_code == 200)
        assert client.get("/api/v1/afp").json()["quick_disconnect"] is True
    finally:
        helper.terminate()
        helper.wait(timeout=10)


@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGKILL])
def test_the_front_ends_the_helper_it_started(server: web_sandbox.Server, ending: int) -> None:
    pid = helper_pid(server)
    os.kill(server.process.pid, ending)
    server.process.wait(timeout=10)
    wait_for(lambda: process_ended(pid))
    assert not (server.root / HELPER_SOCKET).exists()  # the helper's own stop, not a kill


def test_the_front_never_loads_the_library(server: web_sandbox.Server, client: httpx.Client) -> None:
    assert client.get("/api/v1/afp").status_code == 200  # the helper loads it for its first read
    maps = Path(f"/proc/{server.process.pid}/maps").read_text()
    assert "libkovaafp" not in maps and "libkova" not in maps
    helper_maps = Path(f"/proc/{helper_pid(server)}/maps").read_text()
    assert "libkovaafp.so" in helper_maps  # the same test would see it there


def test_as_root_without_its_user_the_front_stops_saying_how_to_name_one(tmp_path: Path) -> None:
    started = subprocess.run(
        [web_sandbox.PYTHON, "-m", "kovaafp_web", "--user", "no-such-kovaafp-user", "--port", "0",
         "--token-file", str(tmp_path / "token")],
        env=web_sandbox.library_environment(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
        timeout=30)
    assert started.returncode == 2
    assert "there is no user no-such-kovaafp-user" in started.stderr and "--user NAME" in started.stderr


ZONE_LOCK_SECONDS = 5  # how long the library's zone list waits for its lock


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
    assert waited < 2 * ZONE_LOCK_SECONDS - 1, waited  # one wait, not the helper's and the front's
    assert client.get("/api/v1/afp").status_code == 200


def test_a_shared_read_tells_its_failure_to_all_who_joined_and_outlives_a_deadline(
        monkeypatch: pytest.MonkeyPatch) -> None:
    from kovaafp_web.helper_client import HelperError
    from kovaafp_web.routers import settings

    monkeypatch.setattr(settings, "READ_SECONDS", 0.2)
    release = asyncio.Event()
    finished: list[str] = []
    outcomes: list[Any] = ["first", HelperError("fault", "KOVAAppleZoneGet failed", {}), "third"]

    async def run() -> str:
        outcome = outcomes.pop(0)
        if outcome == "first":
            await release.wait()  # held past the deadline of the request that started it
        finished.append(str(outcome))
        if isinstance(outcome, Exception):
            raise outcome
        return str(outcome)

    async def requests() -> list[Any]:
        reads = settings.SharedReads(run)
        started = asyncio.ensure_future(reads.read())
        await asyncio.sleep(0.1)  # the two that join have their deadlines 0.1 s later
        joined = [asyncio.ensure_future(reads.read()) for _ in range(2)]
        with pytest.raises(settings.ReadTimedOut):
            await started
        release.set()  # the read goes on for the others: never cut in the middle
        results = await asyncio.gather(*joined, return_exceptions=True)
        return [*results, await reads.read()]

    joined_first, joined_second, after = asyncio.run(asyncio.wait_for(requests(), 10))
    assert finished == ["first", "KOVAAppleZoneGet failed", "third"]
    # Both joined during the first read, so both were answered by the read after it.
    assert isinstance(joined_first, HelperError) and isinstance(joined_second, HelperError)
    assert after == "third"


def test_a_request_that_goes_away_leaves_the_shared_read_to_the_others() -> None:
    from kovaafp_web.routers import settings

    release = asyncio.Event()
    reads_made: list[int] = []

    async def run() -> int:
        reads_made.append(len(reads_made) + 1)
        await release.wait()
        return len(reads_made)

    async def requests() -> list[Any]:
        reads = settings.SharedReads(run)
        first, gone, stays = (asyncio.ensure_future(reads.read()) for _ in range(3))
        await asyncio.sleep(0.05)
        gone.cancel()  # its client closed the connection
        await asyncio.sleep(0.05)
        release.set()
        return list(await asyncio.gather(first, gone, stays, return_exceptions=True))

    first, gone, stays = asyncio.run(asyncio.wait_for(requests(), 10))
    assert isinstance(gone, asyncio.CancelledError)
    # The first started a read; the two that came during it waited for the next, which still ran.
    assert (first, stays, reads_made) == (1, 2, [1, 2])
