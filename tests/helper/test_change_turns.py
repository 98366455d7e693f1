# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Changes run one at a time in the order they came, and no more than the bound wait."""

import asyncio
import functools

import pytest
from kovaafp_helper.change_turns import ChangeTurns, TooManyChanges


def test_changes_run_one_at_a_time_in_order_and_the_one_over_the_bound_is_refused() -> None:
    async def scenario() -> None:
        turns = ChangeTurns(max_waiting=3)
        release = asyncio.Event()
        running: list[int] = []
        order: list[int] = []

        async def change(number: int) -> int:
            running.append(number)
            assert len(running) == 1, running  # never two at once
            if number == 0:
                await release.wait()
            order.append(number)
            running.remove(number)
            return number

        first = asyncio.create_task(turns.run(lambda: change(0)))
        await asyncio.sleep(0)  # the first holds the turn
        waiting = [asyncio.create_task(turns.run(functools.partial(change, number))) for number in (1, 2, 3)]
        await asyncio.sleep(0)
        with pytest.raises(TooManyChanges):
            await turns.run(lambda: change(4))
        release.set()
        assert await asyncio.gather(first, *waiting) == [0, 1, 2, 3]
        assert order == [0, 1, 2, 3]
        # The bound counts those waiting, not those done: room again.
        assert await turns.run(lambda: change(5)) == 5

    asyncio.run(scenario())


def test_a_change_given_up_while_waiting_leaves_its_place() -> None:
    async def scenario() -> None:
        turns = ChangeTurns(max_waiting=1)
        release = asyncio.Event()

        async def blocking() -> None:
            await release.wait()

        async def quick() -> str:
            return "done"

        holder = asyncio.create_task(turns.run(blocking))
        await asyncio.sleep(0)
        given_up = asyncio.create_task(turns.run(quick))
        await asyncio.sleep(0)
        given_up.cancel()
        await asyncio.sleep(0)
        waiting = asyncio.create_task(turns.run(quick))  # would be refused had the cancelled kept its place
        await asyncio.sleep(0)
        release.set()
        await holder
        assert await waiting == "done"

    asyncio.run(scenario())
