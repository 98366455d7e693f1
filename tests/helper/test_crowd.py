# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Peers that stall, flood or do not read are dropped or kept waiting, and a good client is served meanwhile."""

import json
import socket
import threading
import time
from pathlib import Path

from helper_sandbox import Client, Helper

# Well above the cap of 64 connections.
FLOOD_CONNECTIONS = 300
# What a good client's request may take while the flood goes on: far above the
# few milliseconds it takes alone, far below the 10 s of a request's deadline.
SERVED_WITHIN_SECONDS = 3.0


def _connect(path: Path) -> socket.socket:
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Blocking: with the backlog full, a connect that has a timeout fails at once (EAGAIN).
    connection.connect(str(path))
    connection.settimeout(20)
    return connection


def test_a_flood_of_silent_and_half_sent_connections_leaves_a_good_client_served(helper: Helper) -> None:
    flood: list[socket.socket] = []
    stop = threading.Event()
    being_served = threading.Event()
    waits: list[float] = []
    failures: list[BaseException] = []

    def good_client() -> None:
        try:
            with helper.client() as good:
                while not stop.is_set():
                    started = time.monotonic()
                    good.result("document")
                    waits.append(time.monotonic() - started)
                    being_served.set()
        except BaseException as failure:  # told to the test below
            failures.append(failure)

    served = threading.Thread(target=good_client)
    served.start()
    assert being_served.wait(20), failures
    try:
        for number in range(FLOOD_CONNECTIONS):
            connection = _connect(helper.socket_path)
            if number % 2:
                connection.sendall(b'{"v":1,"id":1,"op":"docu')  # a request that never ends
            flood.append(connection)
        time.sleep(1)
    finally:
        stop.set()
        served.join(30)
    assert not failures, failures
    assert waits and max(waits) < SERVED_WITHIN_SECONDS, max(waits)
    # Someone who connects after the flood gets in too: the longest silent made room.
    with helper.client() as late:
        assert late.result("hello")["uid"] == 0
    for connection in flood:
        connection.close()


def test_a_peer_that_does_not_read_is_dropped_without_holding_up_another(helper: Helper) -> None:
    with helper.client() as greedy, helper.client() as good:
        greedy.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        request = json.dumps({"v": 1, "id": 1, "op": "document"}).encode() + b"\n"
        greedy.socket.settimeout(0.2)
        sent = 0
        # Requests, never an answer read: once its answers pile up past the limit it is dropped.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                sent += greedy.socket.send(request * 64)
            except socket.timeout:
                assert good.result("hello")["versions"] == [1]
                continue
            except (BrokenPipeError, ConnectionResetError):
                break
        else:
            raise AssertionError(f"still connected after {sent} bytes of requests")
        assert good.result("document")["document"]["appletalk"]["server_zone"]
