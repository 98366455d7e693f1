# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Requests refused as they stand, the limits of size and time, and that no op takes a path or program."""

import json
import time
from typing import Any

import pytest
from helper_sandbox import Client, Helper

# (what is sent, the error's kind, the id the error names); the connection stays.
REFUSED_REQUESTS: list[tuple[bytes, str, Any]] = [
    (b'{"v": 2, "id": 1, "op": "document"}', "version", 1),
    (b'{"v": true, "id": 2, "op": "document"}', "version", 2),
    (b'{"v": 1.0, "id": 3, "op": "document"}', "version", 3),
    (b'{"id": 4, "op": "document"}', "version", 4),
    (b'{"v": 1, "id": 5, "op": "reboot"}', "unknown-op", 5),
    (b'{"v": 1, "id": 6}', "unknown-op", 6),
    (b"not json", "bad-request", None),
    (b"[1, 2]", "bad-request", None),
    (b"[" * 30000 + b"]" * 30000, "bad-request", None),
    (b'{"v": 1, "op": "document"}', "bad-request", None),
    (b'{"v": 1, "id": "' + b"x" * 65 + b'", "op": "document"}', "bad-request", None),
    (b'{"v": 1, "id": 7, "op": "document", "\xff": 1}', "bad-request", None),
    (b'{"v": 1, "id": 8, "op": "plan"}', "bad-request", 8),
    (b'{"v": 1, "id": 9, "op": "apply", "desired": {}}', "bad-request", 9),
    (b'{"v": 1, "id": 10, "op": "apply", "desired": {}, "expect_revision": 5}', "bad-request", 10),
    (b'{"v": 1, "id": 11, "op": "events", "limit": 0}', "bad-request", 11),
    (b'{"v": 1, "id": 12, "op": "events", "limit": true}', "bad-request", 12),
    (b'{"v": 1, "id": 13, "op": "plan", "desired": {"appletalk": {"server_zone": "a b"}}}', "refused", 13),
    (b'{"v": 1, "id": 14, "op": "plan", "desired": {"quick_disconnect": "yes"}}', "refused", 14),
    (b'{"v": 1, "id": 15, "op": "plan", "desired": {"time_machine": {"share": "a\\u0000b"}}}', "refused", 15),
    (b'{"v": 1, "id": 16, "op": "plan", "desired": []}', "refused", 16),
]


def test_refused_requests_name_their_kind_and_the_connection_stays(client: Client) -> None:
    for sent, kind, request_id in REFUSED_REQUESTS:
        client.socket.sendall(sent + b"\n")
        answer = client.read()
        assert answer is not None, sent
        assert (answer["ok"], answer["error"]["kind"], answer["id"]) == (False, kind, request_id), (sent, answer)
        assert answer["error"]["message"]
    assert client.result("hello")["versions"] == [1]


def test_a_refused_value_names_its_field(client: Client) -> None:
    answer = client.request("plan", desired={"appletalk": {"server_zone": 'a"b'}})
    assert answer["error"]["field"] == "appletalk.server_zone" and answer["error"]["reason"]


# Each op with an argument that would name a path or a program: none is taken.
PATHS_AND_PROGRAMS: list[dict[str, Any]] = [
    {"op": "document", "root": "/tmp"},
    {"op": "document", "path": "/etc/shadow"},
    {"op": "events", "file": "/etc/shadow"},
    {"op": "apply", "desired": {"quick_disconnect": True}, "expect_revision": "x", "program": "/bin/sh"},
    {"op": "plan", "desired": {"quick_disconnect": True}, "command": ["rm", "-rf", "/"]},
    {"op": "watch", "files": ["/etc/shadow"]},
    {"op": "plan", "desired": {"time_machine": {"path": "/etc/shadow"}}},
    {"op": "plan", "desired": {"appletalk": {"start_script": "/bin/sh"}}},
    {"op": "plan", "desired": {"files": ["/etc/shadow"]}},
    {"op": "apply", "desired": {"export": "KOVAUISetBonjourSupport"}, "expect_revision": "x"},
    {"op": "exec", "program": "/bin/sh"},
    {"op": "read", "path": "/etc/shadow"},
]


def test_no_op_takes_a_path_or_a_program(client: Client) -> None:
    for number, message in enumerate(PATHS_AND_PROGRAMS):
        answer = _send(client, number, message)
        assert answer["ok"] is False, message
        assert answer["error"]["kind"] in {"bad-request", "refused", "unknown-op"}, (message, answer)
        assert "shadow" not in json.dumps(answer["error"].get("document", "")), answer


def _send(client: Client, number: int, message: dict[str, Any]) -> dict[str, Any]:
    client.send({"v": 1, "id": number, **message})
    answer = client.read()
    assert answer is not None and answer["id"] == number
    return answer


@pytest.mark.parametrize("ending", [b"", b"\n"], ids=["unended", "ended"])
def test_a_request_over_the_size_limit_is_refused_and_the_connection_closed(client: Client, ending: bytes) -> None:
    # The helper answers once the line passes the limit, without waiting for its end.
    client.socket.sendall(b'{"v":1,"id":1,"op":"plan","desired":{"x":"' + b"a" * 70000 + ending)
    answer = client.read()
    assert answer is not None and answer["error"]["kind"] == "too-large" and answer["id"] is None
    assert client.read() is None


def test_a_request_at_the_size_limit_is_read(client: Client) -> None:
    padding = 65536 - len(b'{"v":1,"id":1,"op":"hello","":""}')
    line = b'{"v":1,"id":1,"op":"hello","":"' + b"a" * padding + b'"}'
    assert len(line) == 65536
    client.socket.sendall(line + b"\n")
    answer = client.read()
    # Read whole, then refused for its unknown argument: not for its size.
    assert answer is not None and answer["error"]["kind"] == "bad-request" and answer["id"] == 1


def test_a_request_that_does_not_end_in_time_is_dropped(helper: Helper) -> None:
    with helper.client() as stalling:
        started = time.monotonic()
        stalling.socket.sendall(b'{"v":1,"id":1,')
        answer = stalling.read()
        waited = time.monotonic() - started
        assert answer is not None and answer["error"]["kind"] == "timeout"
        assert stalling.read() is None
    assert waited > 9  # not before its deadline; a helper that never drops it fails the read above


def test_requests_sent_together_are_answered_in_order(client: Client) -> None:
    client.socket.sendall(b"".join(
        json.dumps({"v": 1, "id": number, "op": "document" if number % 2 else "hello"}).encode() + b"\r\n"
        for number in range(20)))
    answers = [client.read() for _ in range(20)]
    assert [answer["id"] for answer in answers if answer] == list(range(20))
    assert all(answer and answer["ok"] for answer in answers)
