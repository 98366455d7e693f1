# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The front's client of kovaafp-helper (protocol v1, docs/helper.md), on the event loop.

A lane is one connection to the helper. Its requests are written as they come,
before the answers to those already sent (the helper answers a connection's
requests in order, and starts the next as soon as the last is sent), and each
answer is given to the request whose id it names: an answer nobody waits for
any more (its request ran out of time) is dropped. Each request has a deadline.
A lane whose connection broke (the helper restarted) connects again at its
next request. The reads and the changes have a lane each, so that a read never
waits behind a change that restarts daemons.
"""

import asyncio
import itertools
import json
import logging
import socket
from typing import Any, AsyncIterator, Optional

log = logging.getLogger("kovaafp_web.helper")

# The helper refuses a longer line; an answer carries a document and a plan at most.
MAX_ANSWER_BYTES = 16 * 1024 * 1024


class HelperUnavailable(Exception):
    """The helper could not be reached, or the connection to it broke before the answer."""


class HelperTimedOut(Exception):
    """The helper did not answer within the request's deadline."""

    def __init__(self, op: str, seconds: float) -> None:
        super().__init__(f"the settings helper did not answer {op} within {seconds:g} s; try again")
        self.seconds = seconds


class HelperError(Exception):
    """The helper answered with an error: kind is its stable name, details the rest of it."""

    def __init__(self, kind: str, message: str, details: dict[str, Any]) -> None:
        super().__init__(message)
        self.kind = kind
        self.details = details


def encoded(message: dict[str, Any]) -> bytes:
    # ASCII, as the helper writes: texts with undecodable bytes travel as \udcXX.
    return json.dumps(message, ensure_ascii=True, separators=(",", ":")).encode("ascii") + b"\n"


async def open_connection(path: str) -> tuple[asyncio.StreamReader, asyncio.StreamWriter]:
    try:
        return await asyncio.open_unix_connection(path, limit=MAX_ANSWER_BYTES)
    except OSError as failure:
        raise HelperUnavailable(f"the settings helper does not answer on its socket ({failure.strerror})") \
            from None


class Lane:
    """One connection to the helper, its requests pipelined, connected again when it broke."""

    def __init__(self, path: str) -> None:
        self._path = path
        self._ids = itertools.count(1)
        self._waiting: dict[int, asyncio.Future[dict[str, Any]]] = {}
        self._writer: Optional[asyncio.StreamWriter] = None
        self._reader_task: Optional[asyncio.Task[None]] = None
        self._connecting = asyncio.Lock()

    async def request(self, op: str, seconds: float, **arguments: Any) -> dict[str, Any]:
        """The result of op; HelperError for the helper's error, HelperTimedOut, HelperUnavailable."""
        try:
            async with asyncio.timeout(seconds):
                writer = await self._connected()
                request_id = next(self._ids)
                answer: asyncio.Future[dict[str, Any]] = asyncio.get_running_loop().create_future()
                self._waiting[request_id] = answer
                try:
                    writer.write(encoded({"v": 1, "id": request_id, "op": op, **arguments}))
                    message = await answer
                finally:
                    self._waiting.pop(request_id, None)
        except TimeoutError:
            raise HelperTimedOut(op, seconds) from None
        if message.get("ok") is True:
            result: dict[str, Any] = message["result"]
            return result
        error = dict(message.get("error") or {})
        kind, words = str(error.pop("kind", "internal")), str(error.pop("message", "the helper failed"))
        raise HelperError(kind, words, error)

    async def close(self) -> None:
        writer, self._writer = self._writer, None
        if self._reader_task is not None:
            self._reader_task.cancel()
            self._reader_task = None
        if writer is not None:
            writer.close()

    async def _connected(self) -> asyncio.StreamWriter:
        async with self._connecting:
            if self._writer is None or self._writer.is_closing():
                reader, self._writer = await open_connection(self._path)
                self._reader_task = asyncio.get_running_loop().create_task(self._read_answers(reader))
            return self._writer

    async def _read_answers(self, reader: asyncio.StreamReader) -> None:
        try:
            async for message in lines_of(reader):
                answer = self._waiting.get(message.get("id"))  # type: ignore[arg-type]
                if answer is not None and not answer.done():
                    answer.set_result(message)
            reason = "the settings helper closed the connection"
        except (OSError, ValueError) as failure:
            reason = f"the connection to the settings helper broke ({failure})"
        if self._writer is not None:
            self._writer.close()
            self._writer = None
        log.warning("%s; the next request connects again", reason)
        for waiting in self._waiting.values():
            if not waiting.done():
                waiting.set_exception(HelperUnavailable(reason))


async def lines_of(reader: asyncio.StreamReader) -> AsyncIterator[dict[str, Any]]:
    """The helper's messages, one per line, until it closes the connection."""
    while True:
        line = await reader.readline()
        if not line:
            return
        message = json.loads(line)
        if isinstance(message, dict):
            yield message


class HelperClient:
    """The helper at one socket path: a lane for the reads, one for the changes."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.reads = Lane(path)
        self.changes = Lane(path)

    async def close(self) -> None:
        await self.reads.close()
        await self.changes.close()


def connectable(path: str) -> bool:
    """Whether something listens on the unix socket path now."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC) as probe:
        try:
            probe.connect(path)
        except OSError:
            return False
    return True
