# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The newest message of one source for every open stream.

The helper's watch of the settings files and the web front's watch of the
helper both hand each stream the newest message, at once and at each change,
with a keep-alive line when none came for a while; the source runs only while
a stream is open. This is that part; a subclass says how the source runs.

A stream waits on its own one-message slot and holds no thread. A slow reader
misses nothing that matters: a newer message replaces one not yet sent.
It imports nothing but asyncio, so the web front may use it.
"""

import asyncio
from typing import AsyncGenerator, Optional

# A comment line now and then, so that a peer gone without a word is found out.
KEEPALIVE_SECONDS = 15.0
KEEPALIVE = ": still here\n\n"


class _Slot:
    """The newest message not yet taken by one stream; None in it ends the stream."""

    def __init__(self) -> None:
        self._queue: asyncio.Queue[Optional[str]] = asyncio.Queue(maxsize=1)

    def put(self, message: Optional[str]) -> None:
        if self._queue.full():
            self._queue.get_nowait()
        self._queue.put_nowait(message)

    async def take(self, timeout: float) -> Optional[str]:
        """The next message; KEEPALIVE when none came within timeout seconds."""
        try:
            return await asyncio.wait_for(self._queue.get(), timeout)
        except asyncio.TimeoutError:
            return KEEPALIVE


class LatestMessages:
    """Streams of the newest message; _source() is run while one is open and calls send()."""

    def __init__(self, keepalive_seconds: float = KEEPALIVE_SECONDS) -> None:
        self._keepalive_seconds = keepalive_seconds
        self._slots: set[_Slot] = set()
        self._latest: Optional[str] = None
        self._source_task: Optional[asyncio.Task[None]] = None
        self._ended = False

    @property
    def open_streams(self) -> int:
        return len(self._slots)

    @property
    def looking(self) -> bool:
        """Whether the source runs: only while a stream is open."""
        return self._source_task is not None

    async def messages(self) -> AsyncGenerator[str, None]:
        """The messages of one stream: the newest at once, then at each change, until end()."""
        if self._ended:
            return
        slot = _Slot()
        self._slots.add(slot)
        try:
            if self._latest is not None:
                slot.put(self._latest)
            if self._source_task is None:
                self._source_task = asyncio.get_running_loop().create_task(self._source())
            while True:
                message = await slot.take(self._keepalive_seconds)
                if message is None:
                    return
                yield message
        finally:
            self._slots.discard(slot)
            if not self._slots:
                self._stop_source()

    def end(self) -> None:
        """Ends every stream and refuses new ones: the server is going down."""
        self._ended = True
        for slot in self._slots:
            slot.put(None)
        self._stop_source()

    def send(self, message: str) -> None:
        """message to every stream, unless it is the one they had last."""
        if message == self._latest:
            return
        self._latest = message
        for slot in self._slots:
            slot.put(message)

    async def _source(self) -> None:
        raise NotImplementedError

    def _stop_source(self) -> None:
        if self._source_task is not None:
            self._source_task.cancel()
            self._source_task = None
        self._latest = None  # unwatched, it would soon be stale
