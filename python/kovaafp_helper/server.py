# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's server: its listening socket, its connections under a cap, the worker and the watch."""

import asyncio
import concurrent.futures
import json
import logging
import socket
from typing import Callable, Optional, TypeVar

import kovaafp
from kovaafp._fields import settings_file_locations
from kovaafp_helper.settings_watch import SettingsWatch

from kovaafp_helper import operations
from kovaafp_helper.change_turns import ChangeTurns
from kovaafp_helper.connection import Limits, PeerConnection
from kovaafp_helper.peer_credentials import Admission
from kovaafp_helper.protocol import RequestId
from kovaafp_helper.standard_streams import StandardStreams

MAX_CONNECTIONS = 64
# The library's calls block; a few threads let reads pass beside a change.
WORKER_THREADS = 4

Result = TypeVar("Result")
log = logging.getLogger("kovaafp_helper")


class Connections:
    """The connections served, at most max_connections.

    At the cap one that neither watches nor waits for an answer makes room: first
    the one silent longest among those that never had a request answered (a flood
    of silent or half-sent connections is that), only then among the others, so
    that a client being served is not pushed out by strangers that say nothing.
    """

    def __init__(self, max_connections: int = MAX_CONNECTIONS) -> None:
        self._max = max_connections
        self._open: set[PeerConnection] = set()

    def admit(self, connection: PeerConnection) -> bool:
        if len(self._open) >= self._max:
            silent = [other for other in self._open if other.evictable]
            if not silent:
                return False
            oldest = min(silent, key=lambda other: (other.answered_requests > 0, other.last_active))
            self._open.discard(oldest)
            oldest.close_silently()
        self._open.add(connection)
        return True

    def remove(self, connection: PeerConnection) -> None:
        self._open.discard(connection)

    def close_all(self) -> None:
        for connection in list(self._open):
            connection.close_silently()
        self._open.clear()


class HelperServer:
    """admission None: the one peer is the helper's standard input and output, its own user,
    and the helper is read-only."""

    def __init__(self, admission: Optional[Admission], limits: Limits = Limits(),
                 max_connections: int = MAX_CONNECTIONS) -> None:
        self.admission = admission
        self.read_only = admission is None
        self.limits = limits
        self.connections = Connections(max_connections)
        self.change_turns = ChangeTurns()
        self.settings_watch = SettingsWatch(settings_file_locations, self._settings_message)
        self._workers = concurrent.futures.ThreadPoolExecutor(WORKER_THREADS, thread_name_prefix="settings")
        self._server: Optional[asyncio.AbstractServer] = None

    async def in_worker(self, request_id: RequestId, operation: Callable[[], Result]) -> Result:
        """operation run in a worker thread, its failure told as the protocol's error."""
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(self._workers, operations.answered, request_id, operation)

    async def serve(self, listener: socket.socket, stop: asyncio.Event) -> None:
        """Answers on listener until stop is set; then ends the watches and lets a change under way end."""
        loop = asyncio.get_running_loop()
        self._server = await loop.create_unix_server(lambda: PeerConnection(self), sock=listener)
        try:
            await stop.wait()
        finally:
            self._server.close()
            self.settings_watch.end()
            self.connections.close_all()
            await self._server.wait_closed()
            # A change under way is let finish: a step cut short would leave it half done.
            await loop.run_in_executor(None, self._workers.shutdown)

    async def serve_standard_streams(self, stop: asyncio.Event) -> None:
        """Answers on stdin and stdout until either ends or stop is set."""
        streams = StandardStreams(PeerConnection(self))
        serving = asyncio.get_running_loop().create_task(streams.serve())
        stopping = asyncio.get_running_loop().create_task(stop.wait())
        try:
            await asyncio.wait((serving, stopping), return_when=asyncio.FIRST_COMPLETED)
        finally:
            for task in (serving, stopping):
                task.cancel()
            self.settings_watch.end()
            # Its reader gets as long to take the last answers as a request has to arrive.
            await streams.close(self.limits.line_seconds)
            await asyncio.get_running_loop().run_in_executor(None, self._workers.shutdown)

    async def _settings_message(self) -> str:
        """The watch's message for the settings as they are now, or for the failure to read them."""
        loop = asyncio.get_running_loop()
        try:
            current = await loop.run_in_executor(self._workers, operations.document)
        except kovaafp.Error as failure:
            return json.dumps({"event": "failure", "data": {"error": operations.failed_call(failure)}})
        return json.dumps(operations.watch_event(current))
