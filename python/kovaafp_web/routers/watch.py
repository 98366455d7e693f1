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

from fastapi import APIRouter, Request
from fastapi.responses import StreamingResponse

from kovaafp_helper.latest_messages import KEEPALIVE_SECONDS, LatestMessages
from kovaafp_web.helper_client import HelperUnavailable, encoded, lines_of, open_connection
from kovaafp_web.json_answer import escaped_json

RECONNECT_SECONDS = 1.0
WATCH_ID = "watch"

log = logging.getLogger("kovaafp_web.watch")
router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


class HelperWatch(LatestMessages):
    """The messages of every stream, from one watch of the helper at socket_path."""

    def __init__(self, socket_path: str, keepalive_seconds: float = KEEPALIVE_SECONDS) -> None:
        super().__init__(keepalive_seconds)
        self._socket_path = socket_path

    async def _source(self) -> None:
        """Follows the helper's watch, and asks again when it breaks."""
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
                    self.send(_event(message["event"], message.get("data")))
                elif message.get("ok") is False:
                    log.warning("the helper refused the watch: %s", message.get("error"))
        finally:
            writer.close()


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
