# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""GET /api/v1/afp/watch: a stream of server-sent events with the settings, fed by the helper's watch.

One watch of the helper serves every open stream: it is asked for when the
first stream opens and given up when the last one closes. The helper sends the
settings at once and then at each change; a stream that reads slowly gets the
newest event in place of one not yet sent. When the helper's connection breaks
(it restarted), the watch is asked for again after a moment.
"""

import asyncio
import logging
from typing import AsyncGenerator, Optional

from fastapi import APIRouter, Request
from fastapi.responses import StreamingResponse

from kovaafp_web.helper_client import HelperUnavailable, encoded, lines_of, open_connection
from kovaafp_web.json_answer import escaped_json

# A comment line now and then, so that a peer gone without a word is found out.
KEEPALIVE_SECONDS = 15.0
KEEPALIVE = ": still here\n\n"
RECONNECT_SECONDS = 1.0
WATCH_ID = "watch"

log = logging.getLogger("kovaafp_web.watch")
router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


class _Slot:
    """The newest message not yet taken by one stream; None in it ends the stream."""

    def __init__(self) -> None:
        self._queue: asyncio.Queue[Optional[str]] = asyncio.Queue(maxsize=1)

    def put(self, message: Optional[str]) -> None:
        if self._queue.full():
            self._queue.get_nowait()
        self._queue.put_nowait(message)

    async def take(self, timeout: float) -> Optional[str]:
        try:
            return await asyncio.wait_for(self._queue.get(), timeout)
        except asyncio.TimeoutError:
            return KEEPALIVE


class HelperWatch:
    """The messages of every stream, from one watch of the helper at socket_path."""

    def __init__(self, socket_path: str, keepalive_seconds: float = KEEPALIVE_SECONDS) -> None:
        self._socket_path = socket_path
        self._keepalive_seconds = keepalive_seconds
        self._slots: set[_Slot] = set()
        self._latest: Optional[str] = None
        self._follower: Optional[asyncio.Task[None]] = None
        self._ended = False

    @property
    def open_streams(self) -> int:
        return len(self._slots)

    @property
    def looking(self) -> bool:
        """Whether the helper is watched: only while a stream is open."""
        return self._follower is not None

    async def messages(self) -> AsyncGenerator[str, None]:
        """The messages of one stream: the settings at once, then at each change, until end()."""
        if self._ended:
            return
        slot = _Slot()
        self._slots.add(slot)
        try:
            if self._latest is not None:
                slot.put(self._latest)
            if self._follower is None:
                self._follower = asyncio.get_running_loop().create_task(self._follow())
            while True:
                message = await slot.take(self._keepalive_seconds)
                if message is None:
                    return
                yield message
        finally:
            self._slots.discard(slot)
            if not self._slots:
                self._stop_following()

    def end(self) -> None:
        """Ends every stream and refuses new ones: the server is going down."""
        self._ended = True
        for slot in self._slots:
            slot.put(None)
        self._stop_following()

    def _stop_following(self) -> None:
        if self._follower is not None:
            self._follower.cancel()
            self._follower = None
        self._latest = None  # unwatched, it would soon be stale

    async def _follow(self) -> None:
        while True:
            try:
                await self._follow_once()
            except (HelperUnavailable, OSError, ValueError) as failure:
                log.warning("the helper's watch broke (%s); asking again", failure)
            await asyncio.sleep(RECONNECT_SECONDS)

    async def _follow_once(self) -> None:
        reader, writer = await open_connection(self._socket_path)
        try:
            writer.write(encoded({"v": 1, "id": WATCH_ID, "op": "watch"}))
            async for message in lines_of(reader):
                if "event" in message:
                    self._send(_event(message["event"], message.get("data")))
                elif message.get("ok") is False:
                    log.warning("the helper refused the watch: %s", message.get("error"))
        finally:
            writer.close()

    def _send(self, message: str) -> None:
        if message == self._latest:
            return
        self._latest = message
        for slot in self._slots:
            slot.put(message)


def _event(name: str, data: object) -> str:
    return f"event: {name}\ndata: {escaped_json(data).decode('ascii')}\n\n"


@router.get("/afp/watch", response_class=StreamingResponse, responses={
    200: {"content": {"text/event-stream": {}},
          "description": 'events "settings": {"revision", "document"}, at once and at each change'},
})
async def watch_settings(request: Request) -> StreamingResponse:
    watch: HelperWatch = request.app.state.settings_watch
    return StreamingResponse(watch.messages(), media_type="text/event-stream",
                             headers={"Cache-Control": "no-store"})
