"""GET /api/v1/afp answered before FastAPI's routing.

The page and every watcher of the settings ask for the document far more than
anything else, and FastAPI's routing, exception middleware and dependency
solving cost each request more than the shared read itself. The route in
api.py stays the documented one, and answers every request this does not: a
failed read is handed to it, so that a failure is answered as every other. A
read that failed in a call, or ran out of time, is handed over as it failed
(settings_reads.READ_FAILURE in the request's state): the route answers that failure and does
not wait for the same lock a second time.
The reads are the server's reader process's when it has one, else the
worker thread's of settings_reads.
"""

from typing import Awaitable, Callable

import kovaafp

from kovaafp_web import settings_reads
from kovaafp_web.reader_process import ReaderProcess
from kovaafp_web.request_guard import ASGIApp, Receive, Scope, Send

SETTINGS_PATH = "/api/v1/afp"


class SettingsAnswer:
    def __init__(self, app: ASGIApp, reader: ReaderProcess | None = None) -> None:
        self.app = app
        self.settings_read: Callable[[], Awaitable[settings_reads.Answer]] = (
            settings_reads.settings_read if reader is None
            else settings_reads.SharedReads(reader.read).read)

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http" or scope["method"] != "GET" or scope["path"] != SETTINGS_PATH:
            await self.app(scope, receive, send)
            return
        try:
            read = await self.settings_read()
        except (kovaafp.Error, settings_reads.ReadTimedOut) as failure:
            scope.setdefault("state", {})[settings_reads.READ_FAILURE] = failure
            await self.app(scope, receive, send)
            return
        except Exception:
            await self.app(scope, receive, send)  # the route reads again and answers the failure
            return
        headers = [(b"content-type", b"application/json"),
                   (b"content-length", str(len(read.body)).encode())]
        if read.tag is not None:
            headers.append((b"etag", read.tag.encode()))
        await send({"type": "http.response.start", "status": 200, "headers": headers})
        await send({"type": "http.response.body", "body": read.body})
