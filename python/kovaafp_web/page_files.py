# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings page's files, index.html with the table of the settings' fields inlined."""

from __future__ import annotations

from pathlib import Path

from kovaafp.page_fields import page_with_settings_fields
from starlette.responses import HTMLResponse, Response
from starlette.staticfiles import StaticFiles
from starlette.types import Scope

_INDEX_PATHS = (".", "index.html")  # StaticFiles' paths of "/" and "/index.html"


class PageFiles(StaticFiles):
    """The files of folder; its index.html made once, when the application is made."""

    def __init__(self, folder: Path) -> None:
        super().__init__(directory=folder, html=True)
        self._index = page_with_settings_fields((folder / "index.html").read_text(encoding="utf-8"))

    async def get_response(self, path: str, scope: Scope) -> Response:
        if path in _INDEX_PATHS and scope["method"] in ("GET", "HEAD"):
            return HTMLResponse(self._index)
        return await super().get_response(path, scope)
