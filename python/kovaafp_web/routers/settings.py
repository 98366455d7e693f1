# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""GET /api/v1/afp: the settings document from the helper, one read shared by the requests that wait for it.

The page and every watcher of the settings ask for the document far more than
anything else, and FastAPI's routing, exception middleware and dependency
solving cost each request more than the read itself: SettingsAnswer answers it
before routing. The route below is the documented one; it answers the
requests whose read failed, with that failure, as every other failure is
answered (it never reads a second time).

A request that arrives while READS_AT_ONCE reads run waits for the next read,
which starts when one of them ends and answers every request that arrived
meanwhile: each answer is still read after its request came. A request waits
READ_SECONDS at most, however many reads it waits through: then it is answered
503 with Retry-After, and the read it waited for still ends.
"""

import asyncio
from dataclasses import dataclass
from typing import Any, Awaitable, Callable, Generic, Optional, TypeVar

from fastapi import APIRouter, Request, Response

from kovaafp_web import revisions
from kovaafp_web.asgi_types import ASGIApp, Receive, Scope, Send
from kovaafp_web.helper_client import HelperClient, HelperTimedOut, HelperUnavailable
from kovaafp_web.json_answer import escaped_json
from kovaafp_web.models import SettingsDocument

SETTINGS_PATH = "/api/v1/afp"
# Measured: two at once (the next sent before the last is answered) cost more
# CPU a request for fewer requests answered (6,597 against 6,979 req/s): each
# read costs both processes more than the wait for the one before.
READS_AT_ONCE = 1
# Above the 5 s the zone list waits for its lock, with room for a slow service manager.
READ_SECONDS = 8.0
RETRY_AFTER_SECONDS = 1
# The name, in a request's state, of the failure of its read.
READ_FAILURE = "settings_read_failure"

router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


class ReadTimedOut(Exception):
    """The settings were not read within the deadline of the request."""

    def __init__(self, seconds: float) -> None:
        super().__init__(f"the settings were not read within {seconds:g} s; try again")
        self.retry_after = RETRY_AFTER_SECONDS


@dataclass(frozen=True)
class Answer:
    """What an answer of one read sends: encoded and digested once, not once per request that
    shares it. A document with a part that could not be read has no tag: no change can be
    based on it."""

    body: bytes
    tag: Optional[str]


async def read_request(helper: HelperClient, op: str, **arguments: Any) -> dict[str, Any]:
    """The result of a read of the helper's, within READ_SECONDS (ReadTimedOut)."""
    try:
        return await helper.reads.request(op, READ_SECONDS, **arguments)
    except HelperTimedOut:
        raise ReadTimedOut(READ_SECONDS) from None


async def read_answer(helper: HelperClient) -> Answer:
    """The settings as the helper reads them now, with their answer's body and tag."""
    result = await read_request(helper, "document")
    body = escaped_json(result["document"])
    revision = result["revision"]
    return Answer(body, None if revision is None else revisions.entity_tag(revision, body))


ReadResult = TypeVar("ReadResult")


class SharedReads(Generic[ReadResult]):
    """Reads made by run, READS_AT_ONCE at a time: a request that comes while they run waits
    for the next, which starts when one ends.

    Each request waits on a future of its own, which the read it joined sets: measured, that
    and one timer cost a request a third of what a shielded join under asyncio.timeout did.
    """

    def __init__(self, run: Callable[[], Awaitable[ReadResult]]) -> None:
        self.run = run
        self.running = 0
        # The requests waiting for the read that starts when a running one ends.
        self.next: list[asyncio.Future[ReadResult]] = []
        self._reads: set[asyncio.Future[ReadResult]] = set()  # held: the loop keeps only a weak one

    async def read(self) -> ReadResult:
        """The result of a read that began after this call, within READ_SECONDS (ReadTimedOut)."""
        loop = asyncio.get_running_loop()
        answer: asyncio.Future[ReadResult] = loop.create_future()
        if self.running < READS_AT_ONCE:
            self._start([answer])
        else:
            self.next.append(answer)
        deadline = loop.call_later(READ_SECONDS, _time_out, answer)
        try:
            # A request that stops waiting cancels its own future only: the read ends for the others.
            return await answer
        finally:
            deadline.cancel()

    def _start(self, waiting: list["asyncio.Future[ReadResult]"]) -> None:
        self.running += 1
        read = asyncio.ensure_future(self.run())
        self._reads.add(read)
        read.add_done_callback(lambda done: self._answer(done, waiting))

    def _answer(self, done: "asyncio.Future[ReadResult]", waiting: list["asyncio.Future[ReadResult]"]) -> None:
        self.running -= 1
        self._reads.discard(done)
        if self.next:
            joined, self.next = self.next, []
            self._start(joined)
        if not done.cancelled():
            done.exception()  # retrieved even when every request stopped waiting for it
        for answer in waiting:
            _copy(done, answer)


def _time_out(answer: "asyncio.Future[Any]") -> None:
    if not answer.done():
        answer.set_exception(ReadTimedOut(READ_SECONDS))


def _copy(source: "asyncio.Future[ReadResult]", target: "asyncio.Future[ReadResult]") -> None:
    if target.done():
        return  # timed out, or its request went away
    if source.cancelled():
        target.cancel()
    elif source.exception() is not None:
        target.set_exception(source.exception())  # type: ignore[arg-type]
    else:
        target.set_result(source.result())


class SettingsAnswer:
    """Answers GET /api/v1/afp before routing; hands a failed read to the route, which answers it."""

    def __init__(self, app: ASGIApp, helper: HelperClient) -> None:
        self.app = app
        self.reads: SharedReads[Answer] = SharedReads(lambda: read_answer(helper))

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http" or scope["method"] != "GET" or scope["path"] != SETTINGS_PATH:
            await self.app(scope, receive, send)
            return
        try:
            read = await self.reads.read()
        except Exception as failure:  # answered by the route, as any failure is
            scope.setdefault("state", {})[READ_FAILURE] = failure
            await self.app(scope, receive, send)
            return
        headers = [(b"content-type", b"application/json"),
                   (b"content-length", str(len(read.body)).encode())]
        if read.tag is not None:
            headers.append((b"etag", read.tag.encode()))
        await send({"type": "http.response.start", "status": 200, "headers": headers})
        await send({"type": "http.response.body", "body": read.body})


@router.get("/afp", response_model=SettingsDocument, responses={
    503: {"description": "the settings were not read in time, or a lock was held: see Retry-After"}})
async def read_settings(request: Request) -> Response:
    # Reached only with the failure of the read SettingsAnswer made for this request.
    failure = getattr(request.state, READ_FAILURE, None)
    if failure is None:
        raise HelperUnavailable("the settings were not read")
    raise failure

