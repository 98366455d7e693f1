# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""What a real server refuses before any route runs, and what every answer carries."""

import asyncio
import os
import resource
import signal
import socket
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager
from pathlib import Path
from typing import Any, Iterator

import httpx
import pytest

import web_sandbox
from kovaafp_web import request_guard
from kovaafp_web.connections import HEAD_SECONDS
from test_api import sandbox_files

SECURITY_HEADERS = {
    "content-security-policy": "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                               "form-action 'none'",
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
}


def raw_connection(server: web_sandbox.Server, sent: bytes) -> socket.socket:
    """A connection to the server that has sent these bytes."""
    address = httpx.URL(server.url)
    connection = socket.create_connection((address.host, address.port or 80), timeout=10)
    connection.sendall(sent)
    return connection


# (name, request, the status expected) for every kind of answer but the 409 and 500
ANSWERS = [
    ("the page", lambda s, c: c.get("/"), 200),
    ("the document", lambda s, c: c.get("/api/v1/afp"), 200),
    ("a change", lambda s, c: c.put("/api/v1/bonjour", json={"enabled": True}), 200),
    ("a token in the query", lambda s, c: c.get("/api/v1/afp", params={"token": "x"}), 400),
    ("no token", lambda s, c: httpx.get(f"{s.url}api/v1/afp"), 401),
    ("another site", lambda s, c: c.get("/", headers={"Origin": "http://attacker.example"}), 403),
    ("a missing file", lambda s, c: c.get("/missing.txt"), 404),
    ("a wrong method", lambda s, c: c.delete("/api/v1/afp"), 405),
    ("a body over the limit",
     lambda s, c: c.put("/api/v1/bonjour", content=b" " * 70000,
                        headers={"Content-Type": "application/json"}), 413),
    ("a body that is not JSON",
     lambda s, c: c.put("/api/v1/bonjour", content=b'{"enabled": true}',
                        headers={"Content-Type": "text/plain"}), 415),
    ("another host", lambda s, c: c.get("/", headers={"Host": "evil.example"}), 421),
    ("an invalid body", lambda s, c: c.put("/api/v1/bonjour", json={"enabled": "yes"}), 422),
    ("a body that does not parse",
     lambda s, c: c.put("/api/v1/bonjour", content=b"{", headers={"Content-Type": "application/json"}),
     400),
]


@pytest.mark.parametrize(("request_of", "status"), [(a[1], a[2]) for a in ANSWERS],
                         ids=[a[0] for a in ANSWERS])
def test_every_answer_carries_the_security_headers(
        server: web_sandbox.Server, client: httpx.Client, request_of: object, status: int) -> None:
    answer = request_of(server, client)  # type: ignore[operator]
    assert answer.status_code == status, answer.text
    for name, value in SECURITY_HEADERS.items():
        assert answer.headers.get(name) == value, name


def test_a_head_over_h11s_limit_gets_400_with_the_headers_and_no_traceback(
        server: web_sandbox.Server) -> None:
    # Still unfinished past 16 KiB: h11 gives up on it.
    connection = raw_connection(server, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: "
                                + b"x" * 20000)
    answer = b""
    while chunk := connection.recv(65536):
        answer += chunk
    connection.close()
    head = answer.partition(b"\r\n\r\n")[0].decode().lower()
    assert head.startswith("http/1.1 400 ")
    for name, value in SECURITY_HEADERS.items():
        assert f"\r\n{name}: {value}".lower() in head
    server.stop()
    assert "Traceback" not in server.log.read_text()


def test_a_failed_call_answers_with_the_security_headers(client: httpx.Client,
                                                         sandbox: Path) -> None:
    (sandbox / "usr/kova/etc/afpd.conf").write_text("# no server line\n")
    answer = client.put("/api/v1/afp/server-zone", json={"zone": "Sales"})
    assert answer.status_code == 409
    assert {name: answer.headers.get(name) for name in SECURITY_HEADERS} == SECURITY_HEADERS


# (Host header, the status of GET / and of GET /api/v1/afp with the token)
HOSTS = [
    ("{address}", 200),
    ("{address}:{port}", 200),
    ("localhost:{port}", 200),
    ("LOCALHOST", 200),
    ("kovaafp.test:{port}", 200),  # given with --allowed-host
    ("evil.example", 421),
    ("evil.example:{port}", 421),
    ("127.0.0.2:{port}", 421),
    ("{address}.evil.example", 421),
    ("", 421),
    ("localhost:abc", 421),  # a port is digits
    ("localhost:{other_port}", 421),  # and ours
    ("localhost:{port}:{port}", 421),
    ("[{address}]evil.example", 421),  # brackets hold an IPv6 address, alone
    ("[{address}]:{port}", 421),
    ("[::1]:{port}", 421),  # well formed, but not a name it answers to
    ("local host:{port}", 421),
]


@pytest.fixture
def named_server(sandbox: Path, tmp_path: Path) -> Iterator[web_sandbox.Server]:
    running = web_sandbox.start_server(sandbox, tmp_path, ["--allowed-host", "kovaafp.test"])
    try:
        yield running
    finally:
        running.stop()


@pytest.mark.parametrize(("host", "status"), HOSTS, ids=[h[0] or "empty" for h in HOSTS])
def test_only_the_hosts_the_server_answers_to_pass(
        named_server: web_sandbox.Server, host: str, status: int) -> None:
    address = httpx.URL(named_server.url)
    sent = host.format(address=address.host, port=address.port, other_port=(address.port or 80) + 1)
    for path in ("/", "/api/v1/afp", "/main.js"):
        answer = httpx.get(f"{named_server.url}{path.lstrip('/')}",
                           headers={**named_server.authorization, "Host": sent})
        assert answer.status_code == status, (path, answer.text)


# (Host as sent, what the server reads of it: name and port, or None when refused)
HOST_FORMS = [
    ("localhost", ("localhost", None)),
    ("LocalHost.:8548", ("localhost", 8548)),
    ("[::1]:80", ("::1", 80)),
    ("[::1]", ("::1", None)),
    ("localhost:", ("localhost", None)),
    ("localhost:abc", None),
    ("localhost:99999", None),
    ("localhost:80:80", None),
    ("[127.0.0.1]", None),
    ("[127.0.0.1]evil.com", None),
    ("[::1]evil.com", None),
    ("evil.com[::1]", None),
    ("user@localhost", None),
]


@pytest.mark.parametrize(("host", "parsed"), HOST_FORMS, ids=[h[0] for h in HOST_FORMS])
def test_a_host_is_read_strictly(host: str, parsed: tuple[str, int | None] | None) -> None:
    assert request_guard.parse_host(host) == parsed


@pytest.mark.parametrize(("options", "logged"), [([], "127.0.0.1:"),
                                                  (["--trusted-proxy", "127.0.0.1"], "192.0.2.7:")])
def test_a_forwarded_address_is_believed_only_from_a_proxy_named(
        sandbox: Path, tmp_path: Path, options: list[str], logged: str) -> None:
    server = web_sandbox.start_server(sandbox, tmp_path, options)
    try:
        answer = httpx.get(f"{server.url}api/v1/afp",
                           headers={**server.authorization, "X-Forwarded-For": "192.0.2.7"})
        assert answer.status_code == 200
    finally:
        server.stop()  # the access lines are written in batches; the last at the end
    [line] = [line for line in server.log.read_text().splitlines() if "GET /api/v1/afp " in line]
    assert f"INFO:     {logged}" in line


# (Host, Origin, status): a rebound name repeats itself in both
ORIGINS = [
    ("evil.example:{port}", "http://evil.example:{port}", 421),
    ("{address}:{port}", "http://kovaafp.test:{port}", 403),
    ("{address}:{port}", "http://localhost:1", 403),
    ("kovaafp.test:{port}", "http://{address}:{port}", 403),
]


@pytest.mark.parametrize(("host", "origin", "status"), ORIGINS, ids=[o[1] for o in ORIGINS])
def test_an_origin_is_judged_against_the_allowed_hosts(
        named_server: web_sandbox.Server, sandbox: Path, host: str, origin: str,
        status: int) -> None:
    address = httpx.URL(named_server.url)
    files = sandbox_files(sandbox)
    headers = {"Host": host, "Origin": origin}
    sent = {name: value.format(address=address.host, port=address.port)
            for name, value in headers.items()}
    answer = httpx.put(f"{named_server.url}api/v1/bonjour", json={"enabled": True},
                       headers={**named_server.authorization, **sent})
    assert answer.status_code == status
    assert sandbox_files(sandbox) == files


def test_an_allowed_name_is_its_own_origin(named_server: web_sandbox.Server) -> None:
    port = httpx.URL(named_server.url).port
    answer = httpx.put(f"{named_server.url}api/v1/bonjour", json={"enabled": True},
                       headers={**named_server.authorization, "Host": f"kovaafp.test:{port}",
                                "Origin": f"http://kovaafp.test:{port}"})
    assert answer.status_code == 200, answer.text


@pytest.mark.parametrize("content_type", [None, "text/plain", "application/x-www-form-urlencoded",
                                          "application/jsonx"])
def test_a_body_must_be_sent_as_json(client: httpx.Client, sandbox: Path,
                                     content_type: str | None) -> None:
    files = sandbox_files(sandbox)
    headers = {} if content_type is None else {"Content-Type": content_type}
    answer = client.put("/api/v1/afp/quick-disconnect", content=b'{"on": true}', headers=headers)
    assert answer.status_code == 415
    assert sandbox_files(sandbox) == files
    sent_as_json = client.put("/api/v1/afp/quick-disconnect", content=b'{"on": true}',
                              headers={"Content-Type": "application/json; charset=utf-8"})
    assert sent_as_json.status_code == 200


@pytest.mark.parametrize(("body", "status"), [(b"SECRET-BODY is no json", 400),
                                            (b'{"on": "SECRET-BODY"}', 422),
                                            (b'{"on": true, "SECRET-BODY": 1}', 422)])
def test_a_refused_body_is_not_echoed(client: httpx.Client, body: bytes, status: int) -> None:
    answer = client.put("/api/v1/afp/quick-disconnect", content=body,
                        headers={"Content-Type": "application/json"})
    assert answer.status_code == status
    assert b"SECRET-BODY is no json" not in answer.content
    assert b'"SECRET-BODY"' not in answer.content.replace(b'"loc":["body","SECRET-BODY"]', b"")


def test_a_request_whose_body_never_ended_changes_nothing(
        server: web_sandbox.Server, sandbox: Path) -> None:
    files = sandbox_files(sandbox)
    body = b'{"on": true}'
    address = httpx.URL(server.url)
    head = (f"PUT /api/v1/afp/quick-disconnect HTTP/1.1\r\nHost: {address.host}:{address.port}\r\n"
            f"Authorization: Bearer {server.token}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body) + 20}\r\n\r\n").encode()
    connection = raw_connection(server, head + body)
    time.sleep(0.5)  # the server has read what came
    connection.close()
    time.sleep(1)  # and has seen the end: a route handed the cut body would have run by now
    assert sandbox_files(sandbox) == files
    answer = httpx.get(f"{server.url}api/v1/afp", headers=server.authorization)
    assert answer.json()["quick_disconnect"] is False


def test_silent_sockets_beyond_the_cap_keep_no_client_out(sandbox: Path, tmp_path: Path) -> None:
    # A file limit of 512 puts the cap at 128 connections; 600 sockets send half a head.
    def low_file_limit() -> None:
        resource.setrlimit(resource.RLIMIT_NOFILE, (512, 512))

    server = web_sandbox.start_server(sandbox, tmp_path, preexec_fn=low_file_limit)
    slow: list[socket.socket] = []
    try:
        # The server is held still for a moment again and again while they come,
        # so they reach it in bursts, as when a flood meets a busy server: every
        # burst is accepted before any of it is counted against the cap.
        with holding_still_in_turns(server.process.pid):
            with ThreadPoolExecutor(8) as connecting:
                slow = list(connecting.map(
                    lambda _: raw_connection(server, b"GET / HTTP/1.1\r\nHost: 127.0.0.1"),
                    range(600)))
        answers = [httpx.get(f"{server.url}api/v1/afp", headers=server.authorization).status_code
                   for _ in range(5)]
        assert answers == [200] * 5
        # Each was closed: made room for another, or its head came too late.
        for connection in slow:
            connection.settimeout(HEAD_SECONDS + 5)
            try:
                assert connection.recv(1) == b""
            except ConnectionResetError:
                pass
    finally:
        for connection in slow:
            connection.close()
        server.stop()
    log = server.log.read_text()
    assert "Traceback" not in log  # no accept ran out of descriptors
    assert len(log.splitlines()) < 50


@contextmanager
def holding_still_in_turns(pid: int) -> Iterator[None]:
    """The process stopped for 30 ms in every 35 until the block ends."""
    done = threading.Event()

    def stop_and_go() -> None:
        while not done.is_set():
            os.kill(pid, signal.SIGSTOP)
            time.sleep(0.03)
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.005)

    pulses = threading.Thread(target=stop_and_go)
    pulses.start()
    try:
        yield
    finally:
        done.set()
        pulses.join()
        os.kill(pid, signal.SIGCONT)


def test_a_body_that_does_not_arrive_in_time_gets_408_and_calls_nothing(
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(request_guard, "BODY_SECONDS", 0.2)

    async def route(_scope: Any, _receive: Any, _send: Any) -> None:
        raise AssertionError("the route ran")

    async def never_more() -> dict[str, Any]:
        await asyncio.sleep(3600)
        return {}

    sent: list[dict[str, Any]] = []

    async def send(message: Any) -> None:
        sent.append(message)

    guard = request_guard.RequestGuard(route, token="t" * 43, allowed_hosts=["localhost"])
    scope = {"type": "http", "method": "PUT", "path": "/api/v1/afp/quick-disconnect",
             "query_string": b"", "scheme": "http", "headers": [
                 (b"host", b"localhost"), (b"authorization", b"Bearer " + b"t" * 43),
                 (b"content-type", b"application/json"), (b"content-length", b"20")]}
    asyncio.run(guard(scope, never_more, send))
    assert sent[0]["status"] == 408
    assert (b"connection", b"close") in sent[0]["headers"]


def test_the_openapi_document_names_the_bearer_scheme(client: httpx.Client) -> None:
    document = client.get("/api/v1/openapi.json").json()
    assert document["components"]["securitySchemes"]["bearer"]["scheme"] == "bearer"
    assert document["components"]["securitySchemes"]["bearer"]["type"] == "http"
    assert document["security"] == [{"bearer": []}]


def test_the_writes_of_one_turn_leave_in_one_send_in_order_and_before_the_close() -> None:
    from kovaafp_web.connections import CoalescedWrites

    sent: list[bytes] = []

    class Recording(asyncio.Transport):
        closed_after: list[bytes] | None = None

        def write(self, data: Any) -> None:
            sent.append(bytes(data))

        def close(self) -> None:
            self.closed_after = list(sent)

    async def turns() -> Recording:
        transport = Recording()
        writes = CoalescedWrites(transport)
        writes.write(b"HTTP/1.1 200 OK\r\n\r\n")
        writes.write(b"")
        writes.write(b"first body")
        assert sent == []  # held till the end of the turn
        await asyncio.sleep(0)
        writes.write(b"second")
        writes.close()  # the last turn's writes go before the connection closes
        await asyncio.sleep(0)
        return transport

    transport = asyncio.run(asyncio.wait_for(turns(), 5))
    assert sent == [b"HTTP/1.1 200 OK\r\n\r\nfirst body", b"second"]
    assert transport.closed_after == sent
