# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The anchor of bench/web_load: a bare Starlette app under the same uvicorn, answering
GET /api/v1/afp with a fixed document (the one kovaafp-web answered), no work at all.

Usage: web_anchor.py DOCUMENT_FILE PORT
"""

import sys
from pathlib import Path

import uvicorn  # type: ignore[import]
from starlette.applications import Starlette
from starlette.requests import Request
from starlette.responses import Response
from starlette.routing import Route


def main(document_file: str, port: str) -> None:
    document = Path(document_file).read_bytes()

    async def afp(_request: Request) -> Response:
        return Response(document, media_type="application/json")

    app = Starlette(routes=[Route("/api/v1/afp", afp)])
    uvicorn.run(app, host="127.0.0.1", port=int(port), log_level="warning", access_log=False)


if __name__ == "__main__":
    main(*sys.argv[1:])
