# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The application and a kovaafp-helper in the test's own process and event loop.

The helper's operations call the binding of this process, so a test may slow
or break the binding with monkeypatch and see what the front answers for it.
"""

import asyncio
import contextlib
import tempfile
from pathlib import Path
from typing import AsyncIterator

import httpx

TOKEN = "t" * 43


@contextlib.asynccontextmanager
async def helper_serving(socket_path: Path) -> AsyncIterator[None]:
    from kovaafp_helper.listening_socket import bound_socket
    from kovaafp_helper.peer_credentials import Admission
    from kovaafp_helper.server import HelperServer

    listener = bound_socket(str(socket_path), None)
    stop = asyncio.Event()
    serving = asyncio.create_task(HelperServer(Admission.for_names("kovaafp-web", "kovaafp")).serve(listener, stop))
    try:
        yield
    finally:
        stop.set()
        await serving
        listener.close()


@contextlib.asynccontextmanager
async def front_and_helper(raise_app_exceptions: bool = True) -> AsyncIterator[httpx.AsyncClient]:
    """A client of a fresh application, whose helper runs beside it."""
    from kovaafp_web.app import create_app

    with tempfile.TemporaryDirectory(prefix="kovaafp-front-") as folder:
        socket_path = Path(folder) / "run" / "helper.sock"
        async with helper_serving(socket_path):
            app: object = create_app(TOKEN, ["localhost"], str(socket_path))
            transport = httpx.ASGITransport(app=app, raise_app_exceptions=raise_app_exceptions)  # type: ignore[arg-type]
            async with httpx.AsyncClient(transport=transport, base_url="http://localhost",
                                         headers={"Authorization": f"Bearer {TOKEN}"}, timeout=60) as api:
                yield api
