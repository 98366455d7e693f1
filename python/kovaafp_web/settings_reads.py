# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Reads of the settings document, one read shared by the requests that wait for it together.

A read runs in a worker thread (the zone list waits up to 5 s for its lock,
which must not stop the event loop), and the hop to the thread and back costs
more than the read itself. So a request that arrives while a read runs waits
for the next read, which starts when that one ends and answers every request
that arrived meanwhile: each answer is still read after its request came, and
under load there is one read and one hop per batch of requests, not per request.

A request waits for its read READ_SECONDS at most, however many reads it waits
through: then it is answered 503 with Retry-After, and the read it waited for
still ends (a read is never cut in the middle).
"""

import asyncio
import weakref
from dataclasses import dataclass, field
from typing import Awaitable, Callable, Generic, TypeVar, cast

import kovaafp
from starlette.concurrency import run_in_threadpool

from kovaafp_helper import http_status
from kovaafp_web import revisions
from kovaafp_web.json_answer import escaped_json

Document = kovaafp.SettingsDocument
# Measured: four reads at once answer fewer requests than one, their threads
# taking the interpreter's lock from each other and from the event loop.
READS_AT_ONCE = 1
# Above the 5 s the zone list waits for its lock, with room for a slow service manager.
READ_SECONDS = 8.0
RETRY_AFTER_SECONDS = 1
# The name, in a request's state, of a read that failed before routing.
READ_FAILURE = "settings_read_failure"


class ReadTimedOut(Exception):
    """The settings were not read within the deadline of the request."""

    def __init__(self, seconds: float) -> None:
        super().__init__(f"the settings were not read within {seconds:g} s; try again")
        self.retry_after = RETRY_AFTER_SECONDS


@dataclass(frozen=True)
class Answer:
    """What an answer of one read sends: encoded and digested once where the
    read ran, not once per request that shares it. A document with a part that
    could not be read has no tag: no change can be based on it."""

    body: bytes
    tag: str | None


@dataclass(frozen=True)
class Read(Answer):
    """One read of the settings, with its answer; unreadable names the parts whose
    read failed (null in the document)."""

    document: Document
    unreadable: list[kovaafp.UnreadablePart] = field(default_factory=list)

    def failure(self) -> kovaafp.Error | None:
        """The failed call of the first unreadable part; None when every part was read."""
        if not self.unreadable:
            return None
        first = self.unreadable[0]
        return kovaafp.Error(first["function"], first["result"], first["last_error"])

    def whole_document(self) -> Document:
        """The document; the failure of its first unreadable part raised as kovaafp.Error."""
        failure = self.failure()
        if failure is not None:
            raise failure
        return self.document


def read_settings() -> Read:
    """The settings read now, in this thread, with their answer.

    When a part cannot be read, it is read again part by part: the answer
    shows the rest, with the parts that failed as null and named under
    "unreadable". kovaafp.Error when no part can be read, and for a lock that
    was not had in time: the same request may pass later (503), and reading
    again would wait for the lock a second time.
    """
    try:
        document = kovaafp.settings_document()
    except kovaafp.Error as failure:
        if http_status.status_of(failure.last_error) == http_status.TRY_AGAIN_LATER:
            raise
        parts, unreadable = kovaafp.settings_document_in_parts()
        if unreadable:
            return Read(body=escaped_json({**parts, "unreadable": unreadable}), tag=None,
                        document=cast(Document, parts), unreadable=unreadable)
        document = cast(Document, parts)  # the failure has gone by meanwhile
    body = escaped_json(document)
    return Read(body=body, tag=revisions.entity_tag(kovaafp.revision(document), body),
                document=document)


ReadResult = TypeVar("ReadResult")


class SharedReads(Generic[ReadResult]):
    """Reads made by run, one at a time on one event loop: a request that comes
    while one runs waits for the next, which starts when that one ends."""

    def __init__(self, run: Callable[[], Awaitable[ReadResult]]) -> None:
        self.run = run
        self.running = 0
        self.next: asyncio.Future[ReadResult] | None = None

    async def read(self) -> ReadResult:
        """The result of a read that began after this call, within READ_SECONDS (ReadTimedOut)."""
        try:
            async with asyncio.timeout(READ_SECONDS):
                return await self._joined_read()
        except TimeoutError:
            raise ReadTimedOut(READ_SECONDS) from None

    async def _joined_read(self) -> ReadResult:
        # Shielded: a request that stops waiting leaves the read to end for the others.
        if self.running < READS_AT_ONCE:
            return await asyncio.shield(asyncio.ensure_future(self._read()))
        if self.next is None:
            self.next = asyncio.get_running_loop().create_future()
        return await asyncio.shield(self.next)

    async def _read(self) -> ReadResult:
        self.running += 1
        try:
            return await self.run()
        finally:
            self.running -= 1
            if self.next is not None:
                waiting, self.next = self.next, None
                _chain(asyncio.ensure_future(self._read()), waiting)


def _chain(source: "asyncio.Future[ReadResult]", target: "asyncio.Future[ReadResult]") -> None:
    def copy(done: "asyncio.Future[ReadResult]") -> None:
        if target.cancelled():
            return
        if done.cancelled():
            target.cancel()
        elif done.exception() is not None:
            target.set_exception(done.exception())  # type: ignore[arg-type]
        else:
            target.set_result(done.result())

    source.add_done_callback(copy)


async def _read_in_thread() -> Read:
    return await run_in_threadpool(read_settings)


_reads_on_loop: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, SharedReads[Read]]" = (
    weakref.WeakKeyDictionary()
)


async def settings_read() -> Read:
    """The settings, read after this call began, with their answer's body and revision."""
    loop = asyncio.get_running_loop()
    reads = _reads_on_loop.get(loop)
    if reads is None:
        reads = _reads_on_loop[loop] = SharedReads(_read_in_thread)
    return await reads.read()


async def settings_document() -> Document:
    """The whole settings document, read after this call began; kovaafp.Error when a part
    cannot be read."""
    return (await settings_read()).whole_document()
