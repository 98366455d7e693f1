# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's standard input and output as one peer's connection, for the read-only mode.

A socket's connection is one transport both ways; here reading and writing are
two pipes. This joins them into the one transport PeerConnection expects and
tells it once that the connection is gone, whichever side ends first.
"""

import asyncio
import os
from typing import Any, Optional

from kovaafp_helper.connection import PeerConnection


class _JoinedTransport(asyncio.Transport):
    """Reads from one pipe, writes to the other."""

    def __init__(self, reader: asyncio.ReadTransport, writer: asyncio.WriteTransport) -> None:
        super().__init__()
        self._reader = reader
        self._writer = writer

    def write(self, data: Any) -> None:
        self._writer.write(data)

    def get_write_buffer_size(self) -> int:
        return self._writer.get_write_buffer_size()

    def pause_reading(self) -> None:
        self._reader.pause_reading()

    def resume_reading(self) -> None:
        self._reader.resume_reading()

    def is_closing(self) -> bool:
        return self._writer.is_closing()

    def close(self) -> None:
        self._reader.close()
        self._writer.close()  # after what is written has gone

    def abort(self) -> None:
        self._reader.close()
        self._writer.abort()

    def get_extra_info(self, name: str, default: Any = None) -> Any:
        return self._reader.get_extra_info(name, default)


class _Side(asyncio.Protocol):
    """One pipe's protocol: what comes in goes to the peer; either end ends the peer once."""

    def __init__(self, streams: "StandardStreams") -> None:
        self._streams = streams

    def connection_made(self, transport: asyncio.BaseTransport) -> None:
        self._streams.side_made(self, transport)

    def data_received(self, data: bytes) -> None:
        self._streams.peer.data_received(data)

    def eof_received(self) -> Optional[bool]:
        return self._streams.peer.eof_received()

    def connection_lost(self, exc: Optional[Exception]) -> None:
        self._streams.side_lost(self)


class StandardStreams:
    """stdin and stdout of the process, served as one PeerConnection until either ends."""

    def __init__(self, peer: PeerConnection) -> None:
        self.peer = peer
        self.ended = asyncio.Event()
        self._writer: Optional[asyncio.WriteTransport] = None
        self._writer_side: Optional[_Side] = None
        self._written = asyncio.Event()  # stdout closed, what was written gone out
        self._transport: Optional[_JoinedTransport] = None

    async def serve(self) -> None:
        loop = asyncio.get_running_loop()
        # Their own descriptors: closing the transports leaves fd 0 and 1 to the interpreter.
        output = os.fdopen(os.dup(1), "wb", buffering=0)
        source = os.fdopen(os.dup(0), "rb", buffering=0)
        await loop.connect_write_pipe(lambda: _Side(self), output)
        await loop.connect_read_pipe(lambda: _Side(self), source)
        await self.ended.wait()

    async def close(self, seconds: float) -> None:
        """Closes both; waits up to seconds for the answers still on their way out."""
        if self._transport is None:
            return
        self._transport.close()
        try:
            await asyncio.wait_for(self._written.wait(), seconds)
        except asyncio.TimeoutError:
            self._transport.abort()  # a reader that never reads

    def side_made(self, side: _Side, transport: asyncio.BaseTransport) -> None:
        if isinstance(transport, asyncio.WriteTransport) and self._writer is None:
            self._writer = transport
            self._writer_side = side
            return
        # The reading side comes second; the peer is told before its first byte is read.
        assert isinstance(transport, asyncio.ReadTransport) and self._writer is not None
        self._transport = _JoinedTransport(transport, self._writer)
        self.peer.connection_made(self._transport)

    def side_lost(self, side: _Side) -> None:
        if side is self._writer_side:
            self._written.set()
        if self.ended.is_set():
            return
        self.ended.set()
        if self._transport is not None:
            self._transport.close()
            self.peer.connection_lost(None)
