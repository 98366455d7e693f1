# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The JSON answers of the API."""

import json
from typing import Any

from fastapi.responses import JSONResponse


def escaped_json(content: Any) -> bytes:
    """JSON with every non-ASCII character escaped.

    Texts from the files keep undecodable bytes as lone surrogates
    (surrogateescape); escaped as \\udcXX they survive the trip to the page and
    back, where encoding them as UTF-8 would fail.
    """
    return json.dumps(content, ensure_ascii=True, separators=(",", ":")).encode("ascii")


class EscapedJSONResponse(JSONResponse):
    """A JSON answer encoded by escaped_json."""

    def render(self, content: Any) -> bytes:
        return escaped_json(content)
