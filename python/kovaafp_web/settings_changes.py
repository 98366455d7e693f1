"""Changes of the settings, one at a time, each answered with the document it left.

The library takes no lock for most of its writes, and the settings page's
changes read and then write (the Time Machine share, the server line), so the
back end makes its changes one after the other, each under the settings lock
that the binding's apply and the kovaafp command take too: an If-Match checked
in the change's turn holds against those writers in other processes as well. The document is read in the
same turn, so each answer shows the state its own change left, and the last
change acknowledged is the one that stands. Reads take no turn.

A change waiting for its turn waits on the event loop, not in a worker thread:
the threads stay free for reads and the page's files. The queue is bounded; a
change that finds it full is refused with Busy, answered 503 with Retry-After.
"""

import asyncio
import threading
import time
import weakref
from typing import Callable, TypeVar

import kovaafp
from kovaafp._settings_lock import settings_lock
from starlette.concurrency import run_in_threadpool

Result = TypeVar("Result")

# Far above what an administrator's page sends, and low enough that the last
# one waits well under a second at the library's usual few milliseconds a change.
MAX_QUEUED_CHANGES = 128
RETRY_AFTER_SECONDS = 1

# The turn is taken on the loop (a lock per event loop: asyncio locks belong to
# one) and again in the thread, so that two loops of one process (tests, a
# second server) still never change the files at once.
_turn_on_loop: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, asyncio.Lock]" = (
    weakref.WeakKeyDictionary()
)
_turn_in_thread = threading.Lock()
_queued = 0


class Busy(Exception):
    """Too many changes are waiting already: nothing was called."""

    def __init__(self, retry_after: int = RETRY_AFTER_SECONDS) -> None:
        super().__init__(f"{MAX_QUEUED_CHANGES} changes are waiting already; try again")
        self.retry_after = retry_after


async def serialized(call: Callable[[], Result]) -> Result:
    """The result of call, run in a worker thread when no other change runs."""
    global _queued
    if _queued >= MAX_QUEUED_CHANGES:
        raise Busy()
    _queued += 1
    try:
        async with _loop_turn():
            # Not cancellable: a change that started finishes, and keeps the
            # turn until it has, even when its client went away meanwhile.
            return await run_in_threadpool(_alone, call)
    finally:
        _queued -= 1


def _loop_turn() -> asyncio.Lock:
    loop = asyncio.get_running_loop()
    turn = _turn_on_loop.get(loop)
    if turn is None:
        turn = _turn_on_loop[loop] = asyncio.Lock()
    return turn


def _alone(call: Callable[[], Result]) -> Result:
    with _turn_in_thread:
        return call()


class RefusedBeforeCall(Exception):
    """The binding refused a value of a change before calling its export."""

    def __init__(self, export: str, field: str, refusal: kovaafp.Refusal) -> None:
        super().__init__(str(refusal))
        self.export = export
        self.field = field
        self.refusal = refusal


async def change(
    export: str, field: str, call: Callable[[], Result]
) -> tuple[Result, kovaafp.SettingsDocument]:
    """The result of call, and the settings document right after it, in one turn and under
    the settings lock (kovaafp.SettingsBusy when another writer holds it too long).

    export names the C export that call makes and field the request's field, for
    the answer when the binding refuses a value before calling it
    (RefusedBeforeCall); a failed call raises kovaafp.Error.
    """

    def call_then_read() -> tuple[Result, kovaafp.SettingsDocument]:
        with settings_lock(time.monotonic() + kovaafp.LOCK_WAIT_SECONDS):
            try:
                result = call()
            except kovaafp.Refusal as refusal:
                raise RefusedBeforeCall(export, field, refusal) from refusal
            return result, kovaafp.settings_document()

    return await serialized(call_then_read)
