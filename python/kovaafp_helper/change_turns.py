# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""One change at a time, in the order they came, with a bound on how many wait.

The library takes no lock for most of its writes and some changes read
before they write, so the helper runs its changes one after the other. A
change waits for its turn on the event loop, holding no worker thread.
"""

import asyncio
from typing import Awaitable, Callable, TypeVar

MAX_WAITING_CHANGES = 16

Result = TypeVar("Result")


class TooManyChanges(Exception):
    pass


class ChangeTurns:
    def __init__(self, max_waiting: int = MAX_WAITING_CHANGES) -> None:
        self._lock = asyncio.Lock()
        self._max_waiting = max_waiting
        self._waiting = 0

    async def run(self, change: Callable[[], Awaitable[Result]]) -> Result:
        if self._waiting >= self._max_waiting:
            raise TooManyChanges(f"{self._max_waiting} changes wait already")
        self._waiting += 1
        try:
            await self._lock.acquire()
        finally:
            self._waiting -= 1
        try:
            return await change()
        finally:
            self._lock.release()
