# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The watch: a stream of the settings that follows every writer, ends with its client,
and holds neither a thread nor the server's shutdown."""

import asyncio
import json
import os
import signal
import threading
import time
from contextlib import ExitStack, contextmanager
from pathlib import Path
from typing import Any, Iterator

import httpx
import pytest

import web_sandbox
from other_writers import run_binding, run_command

# What the server is to keep: a change shows in the stream within this time.
CHANGE_SHOWN_SECONDS = 2.0
# More open streams than the worker threads of the server (40 by default).
MANY_STREAMS = 48


class EventReader:
    """The events of one stream, read as they come: (name, data) pairs."""

    def __init__(self, answer: httpx.Response) -> None:
        self._lines = self._lines_of(answer)

    @staticmethod
    def _lines_of(answer: httpx.Response) -> Iterator[str]:
        # httpx's own iter_lines keeps the line ends, and a blank line is what ends an event.
        pending = ""
        for text in answer.iter_text():
            pending += text
            *lines, pending = pending.split("\n")
            yield from lines

    def next_event(self) -> tuple[str, Any]:
        name, data = "message", ""
        for line in self._lines:
            if line == "":
                if data:
                    return name, json.loads(data)
                continue  # the end of a comment
            if line.startswith(":"):
                continue
            field, _, value = line.partition(":")
            value = value.removeprefix(" ")
            if field == "event":
                name = value
            elif field == "data":
                data += value
        raise EOFError("the stream ended")

    def next_settings(self) -> dict[str, Any]:
        name, data = self.next_event()
        assert name == "settings", (name, data)
        assert set(data) == {"revision", "document"}
        result: dict[str, Any] = data
        return result


@contextmanager
def watching(client: httpx.Client) -> Iterator[EventReader]:
    with client.stream("GET", "/api/v1/afp/watch") as answer:
        assert answer.status_code == 200
        assert answer.headers["Content-Type"].startswith("text/event-stream")
        yield EventReader(answer)


def test_the_stream_starts_with_the_document_and_its_revision(client: httpx.Client) -> None:
    read = client.get("/api/v1/afp")
    with watching(client) as events:
        first = events.next_settings()
    assert first["document"] == read.json()
    assert read.headers["ETag"].startswith(f'"{first["revision"]}-')


# (who writes, how, and what the document shows afterwards)
WRITERS = [
    ("the command", lambda root: run_command(root, "disconnect-quick", "set", "on"),
     lambda document: document["quick_disconnect"] is True),
    ("the binding", lambda root: run_binding(root, {"time_machine": {"share": "Backups"}}),
     lambda document: document["time_machine"]["share"] == "Backups"),
    ("a hand edit", lambda root: (root / "usr/kova/etc/atalkd.conf").write_text(
        (root / "usr/kova/etc/atalkd.conf").read_text() + "eth1 -phase 2 -zone Annex\n"),
     lambda document: "Annex" in [zone["name"] for zone in document["appletalk"]["zones"]]),
]


@pytest.mark.parametrize(("writer", "write", "shows"), WRITERS, ids=[w[0] for w in WRITERS])
def test_a_change_by_another_writer_is_sent_within_two_seconds(
        client: httpx.Client, sandbox: Path, writer: str, write: Any, shows: Any) -> None:
    with watching(client) as events:
        before = events.next_settings()
        write(sandbox)
        written = time.monotonic()
        after = events.next_settings()
        while not shows(after["document"]):  # a hand edit can be seen half-written first
            after = events.next_settings()
        shown = time.monotonic() - written
    assert after["revision"] != before["revision"]
    assert client.get("/api/v1/afp").headers["ETag"].startswith(f'"{after["revision"]}-')
    assert shown < CHANGE_SHOWN_SECONDS, f"{writer}: shown after {shown:.2f} s"


def test_each_stream_sees_each_change_of_the_api_once(client: httpx.Client,
                                                      server: web_sandbox.Server) -> None:
    with httpx.Client(base_url=server.url, headers=server.authorization, timeout=30) as other, \
            watching(client) as first, watching(other) as second:
        first.next_settings()
        second.next_settings()
        for zone in ("Lab", "Sales"):
            assert client.put("/api/v1/afp/server-zone", json={"zone": zone}).status_code == 200
            seen = [events.next_settings()["document"]["appletalk"]["server_zone"]
                    for events in (first, second)]
            assert seen == [zone, zone]


def test_a_rewrite_that_changes_nothing_sends_nothing(client: httpx.Client,
                                                      sandbox: Path) -> None:
    """A file written again with the same bytes: the next event is the next real change."""
    with watching(client) as events:
        events.next_settings()
        afp_conf = sandbox / "etc/afp.conf"
        afp_conf.write_bytes(afp_conf.read_bytes())
        time.sleep(1.5)  # three looks at the files
        client.put("/api/v1/bonjour", json={"enabled": True})
        assert events.next_settings()["document"]["bonjour"]["enabled"] is True


def test_settings_that_cannot_be_read_are_told_and_sent_again_once_they_can(
        client: httpx.Client, sandbox: Path) -> None:
    afp_conf = sandbox / "etc/afp.conf"
    kept = afp_conf.read_bytes()
    with watching(client) as events:
        assert events.next_settings()["document"]["quick_disconnect"] is False
        afp_conf.unlink()
        afp_conf.mkdir()  # no file to read
        name, data = events.next_event()
        while name != "failure":  # the file can be seen missing first
            name, data = events.next_event()
        assert data["error"]["function"] == "KOVAAFPDisconnectQuickGet"
        assert data["error"]["message"]

        afp_conf.rmdir()
        afp_conf.write_bytes(kept)
        document = events.next_settings()["document"]
        while document["quick_disconnect"] is not False:
            document = events.next_settings()["document"]
    assert document == client.get("/api/v1/afp").json()


def test_a_stream_needs_the_token(server: web_sandbox.Server) -> None:
    assert httpx.get(f"{server.url}api/v1/afp/watch").status_code == 401


def test_many_open_streams_hold_no_worker_thread(server: web_sandbox.Server) -> None:
    with ExitStack() as open_streams:
        readers = []
        for _ in range(MANY_STREAMS):
            client = open_streams.enter_context(
                httpx.Client(base_url=server.url, headers=server.authorization, timeout=30))
            readers.append(open_streams.enter_context(watching(client)))
        for events in readers:
            events.next_settings()
        # A read runs in a worker thread: it would wait forever if each stream held one.
        with httpx.Client(base_url=server.url, headers=server.authorization, timeout=10) as other:
            assert other.get("/api/v1/afp").status_code == 200
            assert other.put("/api/v1/bonjour", json={"enabled": True}).status_code == 200
        assert all(events.next_settings()["document"]["bonjour"]["enabled"] for events in readers)


def test_the_server_shuts_down_with_streams_open_and_ends_them_cleanly(
        server: web_sandbox.Server, client: httpx.Client) -> None:
    ended: list[str] = []

    def read_to_the_end() -> None:
        with watching(client) as events:
            events.next_settings()
            try:
                events.next_event()
            except EOFError:
                ended.append("ended")  # the whole body, its last chunk included

    reader = threading.Thread(target=read_to_the_end)
    reader.start()
    time.sleep(0.5)
    os.kill(server.process.pid, signal.SIGTERM)
    assert server.process.wait(timeout=10) == 0
    reader.join(timeout=10)
    assert ended == ["ended"]


# --- in the server's own process --------------------------------------------------------

def test_a_stream_ends_and_the_watch_stops_when_its_client_goes_away(
        sandbox: Path, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    for name, value in web_sandbox.library_environment().items():
        monkeypatch.setenv(name, value)
    monkeypatch.setenv("KOVA_ROOT", str(sandbox))
    from in_process_helper import helper_serving
    from kovaafp_web.app import create_app

    socket_path = tmp_path / "helper.sock"
    app = create_app("token", ["127.0.0.1"], str(socket_path))

    async def watched() -> None:
        async with helper_serving(socket_path):
            await receive_one_event_then_leave(app)

    asyncio.run(asyncio.wait_for(watched(), timeout=10))
    watch = app.state.settings_watch
    assert (watch.open_streams, watch.looking) == (0, False)


async def receive_one_event_then_leave(app: Any) -> None:
    gone = asyncio.Event()
    sent: list[bytes] = []
    requested = False

    async def receive() -> dict[str, Any]:
        nonlocal requested
        if not requested:
            requested = True
            return {"type": "http.request", "body": b"", "more_body": False}
        await gone.wait()
        return {"type": "http.disconnect"}

    async def send(message: dict[str, Any]) -> None:
        if message["type"] == "http.response.body":
            sent.append(message.get("body", b""))
            if b"event: settings" in b"".join(sent):
                gone.set()

    scope = {"type": "http", "asgi": {"version": "3.0"}, "http_version": "1.1", "method": "GET",
             "scheme": "http", "path": "/api/v1/afp/watch", "raw_path": b"/api/v1/afp/watch",
             "query_string": b"", "root_path": "", "server": ("127.0.0.1", 80),
             "client": ("127.0.0.1", 1),
             "headers": [(b"host", b"127.0.0.1"), (b"authorization", b"Bearer token")]}
    await app(scope, receive, send)  # returns: the stream ended
    assert gone.is_set()


def test_the_watch_reads_the_settings_only_when_a_file_changes(tmp_path: Path) -> None:
    from kovaafp_helper.settings_watch import SettingsWatch

    files = [tmp_path / "one.conf", tmp_path / "two.conf"]
    files[0].write_text("a=1\n")
    reads: list[str] = []

    async def read_message() -> str:
        reads.append(files[0].read_text())
        return f"event: settings\ndata: {json.dumps(reads[-1])}\n\n"

    watch = SettingsWatch(lambda: files, read_message, poll_seconds=0.05, keepalive_seconds=0.8)

    async def follow() -> list[str]:
        stream = watch.messages()
        received = [await anext(stream)]
        await asyncio.sleep(0.5)  # ten looks at files that stand still
        files[0].write_text("a=1\n")  # written again, the same
        received.append(await anext(stream))  # nothing for 0.8 s: a comment
        files[1].write_text("b=2\n")  # a file that was missing
        files[0].write_text("a=2\n")
        received.append(await anext(stream))
        await stream.aclose()  # the client went away
        return received

    received = asyncio.run(asyncio.wait_for(follow(), timeout=10))
    assert [message.strip().splitlines()[-1] for message in received] == [
        'data: "a=1\\n"', ": still here", 'data: "a=2\\n"']
    assert reads[:2] == ["a=1\n", "a=1\n"]  # one at the start, one for the rewrite
    assert set(reads[2:]) == {"a=2\n"}
    assert (watch.open_streams, watch.looking) == (0, False)


def test_the_watch_looks_at_every_file_a_plan_changes() -> None:
    """A file that a step writes and the watch does not look at would be a change never sent."""
    import kovaafp
    from test_api import BUNDLED_DOCUMENT

    on: Any = json.loads(json.dumps(BUNDLED_DOCUMENT))
    off: Any = json.loads(json.dumps(BUNDLED_DOCUMENT))
    off.update(quick_disconnect=True, bonjour={"enabled": True}, time_machine={"share": "Backups"})
    off["appletalk"].update(enabled=False, running=False, server_zone="")
    stopped: Any = json.loads(json.dumps(BUNDLED_DOCUMENT))
    stopped["appletalk"]["running"] = False
    changes: list[tuple[Any, kovaafp.DesiredDocument]] = [
        (on, {"quick_disconnect": True, "appletalk": {"enabled": False, "server_zone": "Lab"},
              "time_machine": {"share": "Backups"}, "bonjour": {"enabled": True}}),
        (off, {"quick_disconnect": False, "appletalk": {"enabled": True, "server_zone": "Lab"},
               "time_machine": {"share": None}, "bonjour": {"enabled": False}}),
        (on, {"appletalk": {"server_zone": ""}}),
        (on, {"appletalk": {"enabled": True, "server_zone": "Sales"}}),
        (stopped, {"appletalk": {"enabled": True}}),
    ]
    written = {file for current, desired in changes
               for step in kovaafp.plan(desired, current).steps for file in step.files}
    assert len(written) > 3
    assert written - set(kovaafp.settings_files()) == {"/var/log/kova/events.log"}  # no setting


def test_a_rewrite_in_place_of_the_same_size_within_the_second_is_seen(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    from kovaafp_helper import settings_watch

    real_stat = os.stat

    def whole_seconds(path: Any, *args: Any, **options: Any) -> os.stat_result:
        """stat() as a file system with time stamps of whole seconds gives it."""
        fields = real_stat(path, *args, **options)
        # The first ten fields hold the times as whole seconds already.
        return os.stat_result(tuple(fields)[:10], {
            "st_mtime": float(fields.st_mtime // 1), "st_ctime": float(fields.st_ctime // 1),
            "st_mtime_ns": fields.st_mtime_ns // 10**9 * 10**9,
            "st_ctime_ns": fields.st_ctime_ns // 10**9 * 10**9})

    monkeypatch.setattr(os, "stat", whole_seconds)  # the watch's own call
    conf = tmp_path / "afp.conf"
    conf.write_text("disconnect time=48\n")
    while True:  # both writes in one second, as the time stamps see it
        before = settings_watch.signature_of([conf])
        with conf.open("r+") as in_place:
            in_place.write("disconnect time= 0\n")
        after = settings_watch.signature_of([conf])
        if before[0] is not None and after[0] is not None and before[0][3] == after[0][3]:
            break
        conf.write_text("disconnect time=48\n")
    assert after != before


def test_a_stream_opened_after_all_had_closed_starts_with_the_settings_of_now(
        client: httpx.Client) -> None:
    with watching(client) as events:
        assert events.next_settings()["document"]["quick_disconnect"] is False
    # No stream is open: the watch has stopped, and its last document is stale.
    assert client.put("/api/v1/afp/quick-disconnect", json={"on": True}).status_code == 200
    with watching(client) as events:
        first = events.next_settings()
    assert first["document"] == client.get("/api/v1/afp").json()
    assert first["document"]["quick_disconnect"] is True
