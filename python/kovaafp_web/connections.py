# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The HTTP connections: a deadline for each request's head, and a cap on how many stay open.

uvicorn 0.17 closes a kept-alive connection after some seconds of silence, but
not one that sends its head slowly, nor one that sends nothing at all after
connecting; and it accepts connections until the process runs out of file
descriptors, when the library's own files can no longer be opened. Here a
connection waiting for a request head is closed when the head has not arrived
in time, and when the cap is reached the connection that has waited longest
for its head makes room for the new one: a flood of silent sockets cannot keep
a real client out, nor take the descriptors the library needs.

A connection whose head came without the server's token and whose body has
not is counted as waiting too, and makes room as one waiting for its head
does: only a request with the token is let wait for its body (the guard gives
it a deadline of its own), so requests without one never starve those with it.
"""

import asyncio
import hmac
import resource
from typing import Any

import h11
from uvicorn.protocols.http.h11_impl import H11Protocol  # type: ignore[import]

from kovaafp_web.request_guard import RAW_ANSWER_HEADERS

HEAD_SECONDS = 10
MAX_CONNECTIONS = 1000
# How many connections the event loop accepts in one turn (asyncio takes
# uvicorn's backlog for it). A turn's connections are counted against the cap
# only a few turns later, so uvicorn's 2048 let one burst of a flood open more
# sockets than the process may.
ACCEPTS_PER_TURN = 64
# How many the kernel queues for the loop meanwhile: a flood waits there, and a
# real client's connection with it, not in the seconds of a SYN sent again.
LISTEN_BACKLOG = 2048
# Descriptors kept for the library, the log and the bursts accepted before
# they are counted.
RESERVED_DESCRIPTORS = 256


def connection_cap(file_limit: int | None = None) -> int:
    """MAX_CONNECTIONS, or fewer when the process may open too few files for it."""
    if file_limit is None:
        file_limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    if file_limit == resource.RLIM_INFINITY:
        return MAX_CONNECTIONS
    return max(1, min(MAX_CONNECTIONS, (file_limit - RESERVED_DESCRIPTORS) // 2))


def guarded_protocol(max_connections: int, token: str) -> type[H11Protocol]:
    """uvicorn's h11 protocol with the head deadline and the cap, for one server."""
    expected_authorization = f"Bearer {token}".encode()

    class GuardedH11Protocol(H11Protocol):  # type: ignore[misc]
        # The connections waiting for a request head, or for the body of a
        # request without the token, the longest waiting first.
        waiting: dict["GuardedH11Protocol", None] = {}

        def connection_made(self, transport: asyncio.Transport) -> None:
            super().connection_made(transport)
            self.transport = CoalescedWrites(transport)
            self.head_deadline: asyncio.TimerHandle | None = None
            if len(self.connections) > max_connections and not self._close_longest_waiting():
                transport.close()  # every open connection is busy with a request
                return
            self._wait_for_head()

        def data_received(self, data: bytes) -> None:
            super().data_received(data)
            if self.conn.their_state is h11.IDLE:
                return
            if self.conn.their_state is h11.SEND_BODY and not self._has_token():
                # Its head is in: the guard answers it 401 and closes it; till
                # then it makes room like one still in its head, deadline and all.
                return
            self._stop_waiting()

        def on_response_complete(self) -> None:
            super().on_response_complete()
            if not self.transport.is_closing() and self.conn.their_state is h11.IDLE:
                self._wait_for_head()

        def send_400_response(self, msg: str) -> None:
            # uvicorn's answer to a request h11 cannot parse, with the headers
            # every answer of the server carries.
            headers = [(b"content-type", b"text/plain; charset=utf-8"), (b"connection", b"close"),
                       *RAW_ANSWER_HEADERS]
            for event in (h11.Response(status_code=400, headers=headers, reason=b"Bad Request"),
                          h11.Data(data=msg.encode("ascii")), h11.EndOfMessage()):
                self.transport.write(self.conn.send(event))
            self.transport.close()

        def connection_lost(self, exc: Exception | None) -> None:
            self._stop_waiting()
            super().connection_lost(exc)

        def _has_token(self) -> bool:
            given = dict(self.headers).get(b"authorization", b"")
            return hmac.compare_digest(given, expected_authorization)

        def _wait_for_head(self) -> None:
            self._stop_waiting()
            self.waiting[self] = None
            self.head_deadline = self.loop.call_later(HEAD_SECONDS, self.transport.close)

        def _stop_waiting(self) -> None:
            self.waiting.pop(self, None)
            if self.head_deadline is not None:
                self.head_deadline.cancel()
                self.head_deadline = None

        def _close_longest_waiting(self) -> bool:
            for connection in self.waiting:
                connection._stop_waiting()
                connection.transport.close()
                return True
            return False

    return GuardedH11Protocol


class CoalescedWrites:
    """A connection's transport whose writes of one turn of the event loop leave in one send.

    uvicorn writes an answer's head and its body apart: two system calls, the
    costliest step of a small answer after h11's own work. Held until the end
    of the turn they go out together, in order, and before the connection closes.
    """

    def __init__(self, transport: asyncio.Transport) -> None:
        self._transport = transport
        self._pending: list[bytes] = []

    def write(self, data: bytes) -> None:
        if not data:
            return
        if not self._pending:
            asyncio.get_running_loop().call_soon(self._flush)
        self._pending.append(data)

    def close(self) -> None:
        self._flush()
        self._transport.close()

    def is_closing(self) -> bool:
        return self._transport.is_closing()

    def get_extra_info(self, name: str, default: Any = None) -> Any:
        return self._transport.get_extra_info(name, default)

    def pause_reading(self) -> None:
        self._transport.pause_reading()

    def resume_reading(self) -> None:
        self._transport.resume_reading()

    def set_protocol(self, protocol: asyncio.BaseProtocol) -> None:
        self._transport.set_protocol(protocol)

    def _flush(self) -> None:
        if self._pending:
            data = b"".join(self._pending)
            self._pending.clear()
            self._transport.write(data)


def server_settings(max_connections: int, token: str) -> dict[str, Any]:
    """The uvicorn.Config settings for the connections of a server with token."""
    return {
        "http": guarded_protocol(max_connections, token),
        "backlog": ACCEPTS_PER_TURN,
        "timeout_keep_alive": 5,  # seconds of silence on a kept-alive connection
    }
