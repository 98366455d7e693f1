# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""One peer's connection: its credentials checked, its lines read within their limits, its requests answered.

Each connection has its own buffer and deadlines on the one event loop: a
line over the size limit, or one that does not end in time, drops that peer
alone. Its next line is read only once its last request is answered (the
transport's reading is paused meanwhile), so a peer that floods waits on its
own socket; one that does not read what it is sent is dropped once too much
waits for it.
"""

import asyncio
import json
import logging
import os
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Optional

from kovaafp_helper.latest_messages import KEEPALIVE

from kovaafp_helper import operations
from kovaafp_helper.change_turns import TooManyChanges
from kovaafp_helper.peer_credentials import peer_credentials
from kovaafp_helper.protocol import (
    MAX_REQUEST_BYTES,
    OPS,
    READ_ONLY_OPS,
    VERSIONS,
    ProtocolError,
    Request,
    RequestId,
    error_line,
    event_line,
    events_limit,
    CHANGE_OPS,
    change_arguments,
    expected_revisions,
    parse_request,
    result_line,
)

if TYPE_CHECKING:
    from kovaafp_helper.server import HelperServer

log = logging.getLogger("kovaafp_helper")


@dataclass(frozen=True)
class Limits:
    line_seconds: float = 10.0
    idle_seconds: float = 60.0
    max_pending_output: int = 1024 * 1024


class PeerConnection(asyncio.Protocol):
    def __init__(self, server: "HelperServer") -> None:
        self._server = server
        self._limits = server.limits
        self._transport: Optional[asyncio.Transport] = None
        self._buffer = bytearray()
        self._busy = False  # a request is being answered
        self._closed = False
        self._line_timer: Optional[asyncio.TimerHandle] = None
        self._idle_timer: Optional[asyncio.TimerHandle] = None
        self._watch_task: Optional[asyncio.Task[None]] = None
        self._answer_task: Optional[asyncio.Task[None]] = None  # held: the loop keeps only a weak one
        self.peer_uid = -1
        self.last_active = time.monotonic()
        self.answered_requests = 0

    @property
    def evictable(self) -> bool:
        """Neither watching nor waiting for an answer: what the connection cap may close."""
        return not self._busy and self._watch_task is None

    # The transport's calls, in the order they come.

    def connection_made(self, transport: asyncio.BaseTransport) -> None:
        assert isinstance(transport, asyncio.Transport)
        self._transport = transport
        if self._server.admission is None:
            # The helper's own standard input and output: its user, with that user's rights.
            self.peer_uid = os.getuid()
        elif not self._admitted(transport):
            return
        if not self._server.connections.admit(self):
            self._close_with(ProtocolError("busy", "the helper serves as many connections as it may: "
                                           "try again later"))
            return
        self._watch_for_silence()

    def _admitted(self, transport: asyncio.Transport) -> bool:
        assert self._server.admission is not None
        try:
            peer = peer_credentials(transport.get_extra_info("socket"))
        except Exception:  # whatever it was, no one unknown is served
            log.exception("the credentials of a peer could not be read")
            self._close_with(ProtocolError("forbidden", "the helper could not tell who is connecting"))
            return False
        self.peer_uid = peer.uid
        refusal = self._server.admission.refusal(peer)
        if refusal is not None:
            log.warning("refused a connection of uid %d (pid %d)", peer.uid, peer.pid)
            self._close_with(ProtocolError("forbidden", refusal))
            return False
        return True

    def data_received(self, data: bytes) -> None:
        if self._closed:
            return
        self.last_active = time.monotonic()
        self._buffer += data
        self._take_next_line()

    def eof_received(self) -> Optional[bool]:
        # Seen only between requests (reading pauses during one): the peer is done.
        return False

    def connection_lost(self, exc: Optional[Exception]) -> None:
        self._closed = True
        self._cancel_timers()
        if self._watch_task is not None:
            self._watch_task.cancel()
            self._watch_task = None
        self._server.connections.remove(self)

    def close_silently(self) -> None:
        if self._transport is not None:
            self._transport.close()

    # Reading lines.

    def _take_next_line(self) -> None:
        if self._busy or self._closed:
            return
        newline = self._buffer.find(b"\n")
        if newline < 0:
            if len(self._buffer) > MAX_REQUEST_BYTES:
                self._close_with(ProtocolError("too-large", f"a request is at most {MAX_REQUEST_BYTES} bytes"))
            elif self._buffer:
                self._start_line_timer()
            return
        line = bytes(self._buffer[:newline]).removesuffix(b"\r")
        del self._buffer[: newline + 1]
        self._cancel_timers()
        if len(line) > MAX_REQUEST_BYTES:
            self._close_with(ProtocolError("too-large", f"a request is at most {MAX_REQUEST_BYTES} bytes"))
            return
        self._busy = True
        assert self._transport is not None
        self._transport.pause_reading()
        self._answer_task = asyncio.get_running_loop().create_task(self._answer(line))

    async def _answer(self, line: bytes) -> None:
        request_id: RequestId = None
        try:
            request = parse_request(line)
            request_id = request.request_id
            self._send(result_line(request_id, await self._run(request)))
        except ProtocolError as refused:
            self._send(error_line(refused))
        except Exception:
            log.exception("a request failed in the helper")
            self._send(error_line(ProtocolError("internal", "a fault in the helper; its log says more",
                                                request_id)))
        self._busy = False
        self._answer_task = None
        self.answered_requests += 1
        if self._closed:
            return
        assert self._transport is not None
        self._transport.resume_reading()
        self._take_next_line()
        if not self._buffer:
            self._watch_for_silence()

    # The operations.

    async def _run(self, request: Request) -> dict[str, Any]:
        request_id, arguments = request.request_id, request.arguments
        if self._server.read_only and request.op not in READ_ONLY_OPS:
            raise ProtocolError("forbidden", f"this helper only reads the AFP settings: it runs read-only as "
                                f"uid {self.peer_uid}, who may not change them", request_id)
        if request.op == "hello":
            return {"versions": list(VERSIONS), "ops": list(READ_ONLY_OPS if self._server.read_only else OPS),
                    "uid": self.peer_uid, "max_request_bytes": MAX_REQUEST_BYTES}
        if request.op == "document":
            return await self._server.in_worker(request_id, operations.document)
        if request.op == "plan":
            desired = arguments["desired"]
            return await self._server.in_worker(request_id, lambda: operations.plan(desired))
        if request.op == "apply":
            expected = expected_revisions(arguments, request_id, required=True)
            assert expected is not None
            revisions: tuple[str, ...] = expected
            desired = arguments["desired"]
            return await self._in_turn(request_id, lambda: operations.apply(desired, revisions))
        if request.op in CHANGE_OPS:
            op = request.op
            any_expected = expected_revisions(arguments, request_id, required=False)
            values = change_arguments(op, arguments, request_id)
            return await self._in_turn(
                request_id, lambda: operations.single_change(op, values, any_expected, request_id))
        if request.op == "events":
            limit = events_limit(arguments, request_id)
            return await self._server.in_worker(request_id, lambda: operations.events(limit))
        if request.op == "watch":
            if self._watch_task is None:
                self._watch_task = asyncio.get_running_loop().create_task(self._forward_watch(request_id))
            return {"watch": True}
        assert request.op == "unwatch"
        if self._watch_task is not None:
            self._watch_task.cancel()
            self._watch_task = None
        return {"watch": False}

    async def _in_turn(self, request_id: RequestId, change: Callable[[], dict[str, Any]]) -> dict[str, Any]:
        """change run in a worker thread in its turn among the changes of every peer."""
        try:
            return await self._server.change_turns.run(lambda: self._server.in_worker(request_id, change))
        except TooManyChanges as busy:
            raise ProtocolError("busy", f"{busy}: try again later", request_id) from None

    async def _forward_watch(self, watch_id: RequestId) -> None:
        # The task starts after the watch's answer was sent: its events follow it.
        async for message in self._server.settings_watch.messages():
            if message == KEEPALIVE:
                continue  # a unix socket's peer that went away is told by the kernel
            event = json.loads(message)
            self._send(event_line(watch_id, event["event"], event["data"]))

    # Writing and closing.

    def _send(self, line: bytes) -> None:
        if self._closed or self._transport is None:
            return
        self._transport.write(line)
        if self._transport.get_write_buffer_size() > self._limits.max_pending_output:
            log.warning("dropped a peer (uid %d) that does not read what it is sent", self.peer_uid)
            self._closed = True
            self._transport.abort()

    def _close_with(self, failure: ProtocolError) -> None:
        self._send(error_line(failure))
        self._closed = True
        assert self._transport is not None
        self._transport.close()  # after what is written has gone

    def _start_line_timer(self) -> None:
        if self._idle_timer is not None:
            self._idle_timer.cancel()
            self._idle_timer = None
        if self._line_timer is None:
            self._line_timer = asyncio.get_running_loop().call_later(
                self._limits.line_seconds, self._close_with,
                ProtocolError("timeout", f"a request must end within {self._limits.line_seconds:g} s "
                                         "of its first byte"))

    def _watch_for_silence(self) -> None:
        if self._idle_timer is not None:
            self._idle_timer.cancel()
        self._idle_timer = asyncio.get_running_loop().call_later(self._limits.idle_seconds, self._close_if_idle)

    def _close_if_idle(self) -> None:
        self._idle_timer = None
        if self.evictable and not self._buffer:
            self.close_silently()
        else:
            self._watch_for_silence()

    def _cancel_timers(self) -> None:
        for timer in (self._line_timer, self._idle_timer):
            if timer is not None:
                timer.cancel()
        self._line_timer = self._idle_timer = None

