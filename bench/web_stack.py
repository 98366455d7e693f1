# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-web's application alone, beside its anchor's bare Starlette app: the CPU time of
GET /api/v1/afp through the guard, the shared read and the answer's layers, 16 requests at once,
with the helper's read answered at once (no socket, no HTTP parsing: what the front's own code
costs a request over the framework's).

Usage: web_stack.py [--requests N] [--only web|anchor]
Under callgrind, run it for N and 2N requests: the difference of the counts is N requests'.
"""

import argparse
import asyncio
import os
import sys
import time
from pathlib import Path
from typing import Any

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

from starlette.applications import Starlette  # noqa: E402
from starlette.requests import Request  # noqa: E402
from starlette.responses import Response  # noqa: E402
from starlette.routing import Route  # noqa: E402

from kovaafp_web import app as web_app  # noqa: E402
from kovaafp_web.helper_client import HelperClient  # noqa: E402
from kovaafp_web.routers import settings  # noqa: E402

AT_ONCE = 16
TOKEN = "bench-token"
BODY = b'{"zones":["Sales","Lab"],"quick_disconnect":true}' * 8
SCOPE: dict[str, Any] = {
    "type": "http", "asgi": {"version": "3.0", "spec_version": "2.3"}, "http_version": "1.1",
    "server": ("127.0.0.1", 8548), "client": ("127.0.0.1", 50000), "scheme": "http",
    "method": "GET", "root_path": "", "path": "/api/v1/afp", "raw_path": b"/api/v1/afp",
    "query_string": b"", "headers": [(b"host", b"127.0.0.1:8548"), (b"authorization", f"Bearer {TOKEN}".encode())]}


async def instant_read(helper: HelperClient) -> settings.Answer:
    await asyncio.sleep(0)  # one turn of the loop, as an answer from the helper takes
    return settings.Answer(BODY, '"0123abcd-0123456789abcdef"')


def anchor() -> Any:
    async def afp(_request: Request) -> Response:
        return Response(BODY, media_type="application/json")
    return Starlette(routes=[Route("/api/v1/afp", afp)])


def web() -> Any:
    settings.read_answer = instant_read
    application = web_app.create_app(TOKEN, ["127.0.0.1"], "/nonexistent")
    application.access_log.stream = open(os.devnull, "w")  # type: ignore[attr-defined]  # formatted, not kept
    return application


async def microseconds_a_request(application: Any, requests: int) -> float:
    statuses: list[int] = []

    async def receive() -> dict[str, Any]:
        return {"type": "http.request", "body": b"", "more_body": False}

    async def send(message: dict[str, Any]) -> None:
        if message["type"] == "http.response.start":
            statuses.append(message["status"])

    async def one() -> None:
        await application(dict(SCOPE), receive, send)

    started = time.process_time()
    for _ in range(requests // AT_ONCE):
        await asyncio.gather(*(one() for _ in range(AT_ONCE)))
    spent = time.process_time() - started
    if set(statuses) != {200}:
        raise SystemExit(f"web_stack: answers other than 200: {sorted(set(statuses))}")
    return spent / len(statuses) * 1e6


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=32000)
    parser.add_argument("--only", choices=("web", "anchor"))
    options = parser.parse_args()
    names = [options.only] if options.only else ["anchor", "web", "anchor", "web"]
    applications = {"anchor": anchor(), "web": web()}
    for name in names:
        print(f"{name:7} {asyncio.run(microseconds_a_request(applications[name], options.requests)):6.1f} µs a request")


if __name__ == "__main__":
    main()
