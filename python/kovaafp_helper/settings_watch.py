# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""One watch of the stored settings for every open event stream.

A single task looks at the files the settings live in every half second,
with one stat() each: their inode, size and times make a signature, which a
write changes whether it replaces the file or rewrites it in place. A file
changed within the last RECENT_SECONDS is read and digested too: where the
file system keeps whole seconds, a rewrite of the same size within the second
leaves the stat() as it was, and only the content tells. Only when
the signature changes is the settings document read (off the event loop), and
only a document that differs from the last one is sent. With the settings
standing still that is a handful of stat() calls a second, however many
streams are open; with no stream open the task does not run at all.

A stream waits on its own one-message slot and holds no thread. A slow reader
misses nothing that matters: a newer document replaces one not yet sent.
"""

import asyncio
import logging
import os
import time
from typing import AsyncGenerator, Awaitable, Callable, Iterable, Optional, Sequence, Union

from kovaafp._digest import sha256

POLL_SECONDS = 0.5
# A comment line now and then, so that a peer gone without a word is found out.
KEEPALIVE_SECONDS = 15.0
KEEPALIVE = ": still here\n\n"
# Beyond the coarsest time stamps (whole seconds), with room for a clock step.
RECENT_SECONDS = 2.0

FileSignature = Optional[tuple[int, int, int, int, int, Optional[bytes]]]
FilePath = Union[str, "os.PathLike[str]"]

log = logging.getLogger("kovaafp_helper.watch")


def signature_of(paths: Iterable[FilePath]) -> tuple[FileSignature, ...]:
    """What stat() says of each file, with the digest of one changed of late: changed by
    any write, None for a file that is missing."""
    signatures: list[FileSignature] = []
    now = time.time()
    for path in paths:
        try:
            status = os.stat(path)
        except OSError:
            signatures.append(None)
            continue
        recent = now - status.st_mtime < RECENT_SECONDS or now - status.st_ctime < RECENT_SECONDS
        signatures.append((status.st_dev, status.st_ino, status.st_size,
                           status.st_mtime_ns, status.st_ctime_ns,
                           _digest_of(path) if recent else None))
    return tuple(signatures)


def _digest_of(path: FilePath) -> Optional[bytes]:
    try:
        with open(path, "rb") as changed:
            return sha256(changed.read()).digest()
    except OSError:
        return None  # gone between the stat() and the read: the next look tells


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


class SettingsWatch:
    """The messages of every stream, from one look at the files.

    files: the paths the settings are read from, asked afresh at each look.
    read_message: the message for the settings as they are now, read off the
    event loop; it may raise, and is then called again at the next change.
    """

    def __init__(self, files: Callable[[], Sequence[FilePath]], read_message: Callable[[], Awaitable[str]],
                 poll_seconds: float = POLL_SECONDS,
                 keepalive_seconds: float = KEEPALIVE_SECONDS) -> None:
        self._files = files
        self._read_message = read_message
        self._poll_seconds = poll_seconds
        self._keepalive_seconds = keepalive_seconds
        self._slots: set[_Slot] = set()
        self._latest: Optional[str] = None
        self._looker: Optional[asyncio.Task[None]] = None
        self._ended = False

    @property
    def open_streams(self) -> int:
        return len(self._slots)

    @property
    def looking(self) -> bool:
        """Whether the files are being looked at: only while a stream is open."""
        return self._looker is not None

    async def messages(self) -> AsyncGenerator[str, None]:
        """The messages of one stream: the settings at once, then at each change, until end()."""
        if self._ended:
            return
        slot = _Slot()
        self._slots.add(slot)
        try:
            if self._latest is not None:
                slot.put(self._latest)
            self._start_looking()
            while True:
                message = await slot.take(self._keepalive_seconds)
                if message is None:
                    return
                yield message
        finally:
            self._slots.discard(slot)
            if not self._slots:
                self._stop_looking()

    def end(self) -> None:
        """Ends every stream and refuses new ones: the server is going down."""
        self._ended = True
        for slot in self._slots:
            slot.put(None)
        self._stop_looking()

    def _start_looking(self) -> None:
        if self._looker is None:
            self._looker = asyncio.get_running_loop().create_task(self._look())

    def _stop_looking(self) -> None:
        if self._looker is not None:
            self._looker.cancel()
            self._looker = None
        self._latest = None  # unwatched, it would soon be stale

    async def _look(self) -> None:
        seen: Optional[tuple[FileSignature, ...]] = None
        while True:
            now = signature_of(self._files())
            if now != seen:
                # The signature is taken before the read: a write after it shows at the next look.
                seen = now
                await self._send_current()
            await asyncio.sleep(self._poll_seconds)

    async def _send_current(self) -> None:
        try:
            message = await self._read_message()
        except Exception:
            log.exception("the settings could not be read for the event streams")
            return
        if message == self._latest:
            return
        self._latest = message
        for slot in self._slots:
            slot.put(message)
