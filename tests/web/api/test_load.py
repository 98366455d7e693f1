"""32 clients mixing reads and writes: no 5xx, no torn file, the last acknowledged write stands;
and a client with the token served through a flood of sockets without one.

The server makes one change at a time, so each answer to a change shows the
values it wrote, and each setting ends as one of the writes that no other write
of it followed entirely: those acknowledged after the last write of that
setting was sent. That is what is checked, with the times each client saw; the
files are read throughout and must always be whole.
"""

import os
import random
import re
import resource
import socket
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable

import httpx

import web_sandbox

CLIENTS = 32
SECONDS = float(os.environ.get("KOVAAFP_WEB_LOAD_SECONDS", "20"))
ZONES = ["Sales", "Lab", "Marketing", ""]
SHARES = ["TimeMachine", "Backups"]


@dataclass
class Write:
    setting: str
    value: Any
    sent: float
    acknowledged: float


@dataclass
class Observations:
    lock: threading.Lock = field(default_factory=threading.Lock)
    writes: list[Write] = field(default_factory=list)
    statuses: dict[int, int] = field(default_factory=dict)
    problems: list[str] = field(default_factory=list)

    def answer(self, status: int) -> None:
        with self.lock:
            self.statuses[status] = self.statuses.get(status, 0) + 1

    def problem(self, text: str) -> None:
        with self.lock:
            self.problems.append(text)


# A write: the request, and the settings it sets with their values.
Request = tuple[str, str, dict[str, Any], dict[str, Any]]


def random_write(pick: random.Random) -> Request:
    choice = pick.randrange(100)
    if choice < 25:
        on = pick.random() < 0.5
        return "PUT", "afp/quick-disconnect", {"on": on}, {"quick_disconnect": on}
    if choice < 45:
        zone = pick.choice(ZONES)
        return "PUT", "afp/server-zone", {"zone": zone}, {"zone": zone}
    if choice < 50:  # restarts daemons: slow, so rarer
        enabled, zone = pick.random() < 0.5, pick.choice(ZONES)
        return ("PUT", "afp/appletalk", {"enabled": enabled, "zone": zone},
                {"appletalk": enabled, "zone": zone})
    if choice < 65:
        share = pick.choice(SHARES + [None])
        return "PUT", "afp/time-machine", {"share": share}, {"share": share}
    if choice < 80:
        share = pick.choice(SHARES)
        return "POST", "afp/apply", {"time_machine_share": share}, {"share": share}
    enabled = pick.random() < 0.5
    return "PUT", "bonjour", {"enabled": enabled}, {"bonjour": enabled}


def settings_of(document: dict[str, Any]) -> dict[str, Any]:
    return {
        "quick_disconnect": document["quick_disconnect"],
        "zone": document["appletalk"]["server_zone"],
        "appletalk": document["appletalk"]["enabled"],
        "share": document["time_machine"]["share"],
        "bonjour": document["bonjour"]["enabled"],
    }


def plausible(document: dict[str, Any]) -> bool:
    settings = settings_of(document)
    return (settings["zone"] in ZONES + ["Engineering"] and settings["share"] in SHARES + [None]
            and len(document["appletalk"]["zones"]) == 5)


def run_client(server: web_sandbox.Server, seed: int, deadline: float,
               seen: Observations) -> None:
    pick = random.Random(seed)
    with httpx.Client(base_url=server.url, headers=server.authorization, timeout=60) as client:
        while time.monotonic() < deadline:
            try:
                if pick.random() < 0.5:
                    reading = "/api/v1/afp" if pick.random() < 0.8 else "/api/v1/events"
                    answer = client.get(reading)
                    seen.answer(answer.status_code)
                    if reading == "/api/v1/afp" and answer.status_code == 200 \
                            and not plausible(answer.json()):
                        seen.problem(f"implausible document {answer.text}")
                    continue
                method, path, body, sets = random_write(pick)
                sent = time.monotonic()
                answer = client.request(method, f"/api/v1/{path}", json=body)
                acknowledged = time.monotonic()
                seen.answer(answer.status_code)
                if answer.status_code == 200:
                    # Read in the change's own turn: another change between the
                    # two would show here (a lock per call, or none).
                    shown = settings_of(answer.json())
                    if any(shown[setting] != value for setting, value in sets.items()):
                        seen.problem(f"{method} {path} {body} answered with {shown}")
                    with seen.lock:
                        seen.writes.extend(Write(setting, value, sent, acknowledged)
                                           for setting, value in sets.items())
            except httpx.HTTPError as error:
                seen.problem(f"{type(error).__name__}: {error}")


# Each file the writes change: the pattern of its changing lines, and what they may hold.
def whole_file_checks(root: Path) -> list[tuple[Path, re.Pattern[str], re.Pattern[str]]]:
    host = re.escape(web_sandbox.SHORT_HOST_NAME)
    rest = re.escape(" -transall -uamlist uams_dhx.so,uams_dhx2.so -nouservol")
    return [
        (root / "etc/afp.conf", re.compile(r"disconnect time"),
         re.compile(r"disconnect time ?= ?(0|48)")),
        (root / "etc/kovainfo.conf", re.compile(r"AppleTalk="), re.compile(r'AppleTalk="(yes|no)"')),
        (root / "usr/kova/etc/afpd.conf", re.compile(r".*-nouservol"),
         re.compile(rf"({host}|kovanas)(:AFPServer@(Engineering|Sales|Lab|Marketing))?"
                    rf"{rest} .*")),
        (root / "etc/kova/timemachine.conf", re.compile(r"afp_"),
         re.compile(r"afp_enabled=(yes|no)|afp_share=(TimeMachine|Backups)")),
        (root / "etc/kova/units/bonjour.state", re.compile(r"."),
         re.compile(r"(enabled|active)=(yes|no)")),
    ]


def watch_files(root: Path, stop: threading.Event, seen: Observations) -> None:
    """Reads the files over and over: each read must be the whole file, old or new."""
    checks = whole_file_checks(root)
    fixed_lines = {path: [line for line in path.read_text().splitlines() if not changing.match(line)]
                   for path, changing, _ in checks}
    while not stop.is_set():
        for path, changing, allowed in checks:
            text = path.read_text()
            lines = text.splitlines()
            kept = [line for line in lines if not changing.match(line)]
            bad = [line for line in lines if changing.match(line) and not allowed.fullmatch(line)]
            if kept != fixed_lines[path] or bad or not text.endswith("\n"):
                seen.problem(f"torn {path.name}: {text!r}")


def test_mixed_load_keeps_every_file_whole_and_the_last_write_standing(
        server: web_sandbox.Server, sandbox: Path) -> None:
    seen = Observations()
    stop_watching = threading.Event()
    watcher = threading.Thread(target=watch_files, args=(sandbox, stop_watching, seen))
    watcher.start()
    deadline = time.monotonic() + SECONDS
    clients = [threading.Thread(target=run_client, args=(server, seed, deadline, seen))
               for seed in range(CLIENTS)]
    for client in clients:
        client.start()
    for client in clients:
        client.join()
    stop_watching.set()
    watcher.join()

    assert not seen.problems, "\n".join(seen.problems[:20])
    assert set(seen.statuses) == {200}, seen.statuses
    assert sum(seen.statuses.values()) > CLIENTS * 5, seen.statuses

    final = settings_of(httpx.get(f"{server.url}api/v1/afp", headers=server.authorization).json())
    for setting, value in final.items():
        writes = [write for write in seen.writes if write.setting == setting]
        assert writes, f"no write of {setting} was acknowledged"
        last_sent = max(write.sent for write in writes)
        standing = {repr(write.value) for write in writes if write.acknowledged >= last_sent}
        assert repr(value) in standing, f"{setting} is {value!r}, last writes set {standing}"
    assert_files_agree(sandbox, final)


def assert_files_agree(root: Path, settings: dict[str, Any]) -> None:
    afp_conf = (root / "etc/afp.conf").read_text()
    assert ("disconnect time= 0" in afp_conf) == settings["quick_disconnect"]
    kovainfo = (root / "etc/kovainfo.conf").read_text()
    assert f'AppleTalk="{"yes" if settings["appletalk"] else "no"}"' in kovainfo
    server_name = web_sandbox.SHORT_HOST_NAME + (f":AFPServer@{settings['zone']}" if settings["zone"] else "")
    assert f"\n{server_name} -transall" in (root / "usr/kova/etc/afpd.conf").read_text()
    bonjour = (root / "etc/kova/units/bonjour.state").read_text()
    assert f"enabled={'yes' if settings['bonjour'] else 'no'}" in bonjour


FLOOD_SOCKETS = 1000
CLIENT_REQUESTS = 300
FLOOD_SECONDS_AT_MOST = 120
ANSWERED_AT_LEAST = 0.99


def stalled_head(server: web_sandbox.Server) -> bytes:
    """A whole head without a token that announces a body, which never comes."""
    address = httpx.URL(server.url)
    return (f"POST /api/v1/afp/plan HTTP/1.1\r\nHost: {address.host}:{address.port}\r\n"
            "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n").encode()


def keep_stalled_sockets_open(server: web_sandbox.Server, stop: threading.Event,
                              opened: list[int]) -> None:
    """FLOOD_SOCKETS sockets that sent stalled_head, each opened again once the server closes it."""
    address = httpx.URL(server.url)
    head = stalled_head(server)

    def stalled() -> socket.socket:
        connection = socket.create_connection((address.host, address.port or 80), timeout=10)
        connection.sendall(head)
        connection.setblocking(False)
        opened[0] += 1
        return connection

    flood: list[socket.socket] = []
    try:
        while len(flood) < FLOOD_SOCKETS and not stop.is_set():
            flood.append(stalled())
        while not stop.is_set():
            for index, connection in enumerate(flood):
                try:
                    if connection.recv(65536) == b"":
                        raise ConnectionResetError
                    continue  # answered (401), not yet closed
                except BlockingIOError:
                    continue  # still held open, waiting
                except OSError:
                    connection.close()
                flood[index] = stalled()
            time.sleep(0.01)
    finally:
        for connection in flood:
            connection.close()


def test_stalled_bodies_without_a_token_starve_no_client_with_one(
        server: web_sandbox.Server) -> None:
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    assert hard >= FLOOD_SOCKETS + 256, "this test needs room for its sockets"
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, FLOOD_SOCKETS + 256), hard))
    stop = threading.Event()
    opened = [0]
    flood = threading.Thread(target=keep_stalled_sockets_open, args=(server, stop, opened))
    flood.start()
    answered = failed = 0
    deadline = time.monotonic() + FLOOD_SECONDS_AT_MOST
    try:
        while opened[0] < FLOOD_SOCKETS:  # the flood is up before the client starts
            assert time.monotonic() < deadline and flood.is_alive()
            time.sleep(0.05)
        with httpx.Client(base_url=server.url, headers=server.authorization, timeout=10) as client:
            while answered + failed < CLIENT_REQUESTS and time.monotonic() < deadline:
                try:
                    ok = client.get("/api/v1/afp").status_code == 200
                except httpx.HTTPError:
                    ok = False
                answered, failed = answered + ok, failed + (not ok)
    finally:
        stop.set()
        flood.join()
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert answered + failed == CLIENT_REQUESTS, "the client did not finish in time"
    assert answered >= ANSWERED_AT_LEAST * CLIENT_REQUESTS, (answered, failed, opened[0])
    print(f"answered {answered} of {CLIENT_REQUESTS}; the flood opened {opened[0]} sockets")
