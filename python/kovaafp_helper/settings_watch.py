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

The streams themselves, each with the newest document, are LatestMessages'.
"""

import asyncio
import logging
import os
import time
from typing import Awaitable, Callable, Iterable, Optional, Sequence, Union

from kovaafp._digest import sha256
from kovaafp_helper.latest_messages import KEEPALIVE_SECONDS, LatestMessages

POLL_SECONDS = 0.5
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


class SettingsWatch(LatestMessages):
    """The messages of every stream, from one look at the files.

    files: the paths the settings are read from, asked afresh at each look.
    read_message: the message for the settings as they are now, read off the
    event loop; it may raise, and is then called again at the next change.
    """

    def __init__(self, files: Callable[[], Sequence[FilePath]], read_message: Callable[[], Awaitable[str]],
                 poll_seconds: float = POLL_SECONDS,
                 keepalive_seconds: float = KEEPALIVE_SECONDS) -> None:
        super().__init__(keepalive_seconds)
        self._files = files
        self._read_message = read_message
        self._poll_seconds = poll_seconds

    async def _source(self) -> None:
        """Looks at the files, and sends the settings when they changed."""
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
        self.send(message)
