# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Changes of the settings, sent to the helper one at a time, each answered with the document it left.

The helper makes every change under the settings lock, checks an expected
revision in the same turn and reads the document right after, so each answer
shows the state its own change left. The front sends its changes one after the
other on their own connection to the helper: a change waiting for its turn
waits here, on the event loop, and the queue is bounded; a change that finds it
full is refused with Busy, answered 503 with Retry-After.
"""

import asyncio
import weakref
from typing import Any

from kovaafp_web.helper_client import HelperClient

# Far above what an administrator's page sends, and low enough that the last
# one waits well under a second at the library's usual few milliseconds a change.
MAX_QUEUED_CHANGES = 128
RETRY_AFTER_SECONDS = 1
# A change may restart the daemons and wait for them, after waiting for the lock.
CHANGE_SECONDS = 60.0

# A lock per event loop: asyncio locks belong to one.
_turn_on_loop: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, asyncio.Lock]" = (
    weakref.WeakKeyDictionary()
)
_queued = 0


class Busy(Exception):
    """Too many changes are waiting already: nothing was sent."""

    def __init__(self, retry_after: int = RETRY_AFTER_SECONDS) -> None:
        super().__init__(f"{MAX_QUEUED_CHANGES} changes are waiting already; try again")
        self.retry_after = retry_after


async def change(helper: HelperClient, op: str, **arguments: Any) -> dict[str, Any]:
    """The helper's result of the change op, sent when no other change of this front runs."""
    global _queued
    if _queued >= MAX_QUEUED_CHANGES:
        raise Busy()
    _queued += 1
    try:
        async with _loop_turn():
            # Shielded: a change that was sent is waited for, and keeps the turn until it
            # is answered, even when its client went away meanwhile.
            return await asyncio.shield(helper.changes.request(op, CHANGE_SECONDS, **arguments))
    finally:
        _queued -= 1


def _loop_turn() -> asyncio.Lock:
    loop = asyncio.get_running_loop()
    turn = _turn_on_loop.get(loop)
    if turn is None:
        turn = _turn_on_loop[loop] = asyncio.Lock()
    return turn
