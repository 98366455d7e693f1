# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings page with the table of the document's fields inlined, as the page reads it.

One writer for both pages: kovaafp-web serves index.html through it, and the
Cockpit package's build writes its index.html with it:

    python3 -m kovaafp.page_fields PAGE OUTPUT

Only the table is read: the library is not loaded.
"""

from __future__ import annotations

import json
import sys
from pathlib import Path

from ._fields import settings_fields_as_json

# The empty element of the page's markup that the table goes into.
_OPENING = '<script type="application/json" id="settings-fields">'
_CLOSING = "</script>"
PLACEHOLDER = _OPENING + _CLOSING

# Escaped so that no text of the table can end the script element or open a comment.
_HTML_SAFE = str.maketrans({"<": "\\u003c", ">": "\\u003e", "&": "\\u0026"})


def settings_fields_script() -> str:
    """The element that holds the table, its JSON safe inside HTML."""
    table = json.dumps(settings_fields_as_json(), ensure_ascii=False, separators=(",", ":"))
    return _OPENING + table.translate(_HTML_SAFE) + _CLOSING


def page_with_settings_fields(page: str) -> str:
    """The page's markup with the table in its placeholder; ValueError when it has none."""
    if page.count(PLACEHOLDER) != 1:
        raise ValueError(f"the page holds not one {PLACEHOLDER!r} for the table of the settings' fields")
    return page.replace(PLACEHOLDER, settings_fields_script())


def main(arguments: list[str]) -> int:
    if len(arguments) != 2:
        print("usage: python3 -m kovaafp.page_fields PAGE OUTPUT", file=sys.stderr)
        return 2
    page, output = (Path(argument) for argument in arguments)
    output.write_text(page_with_settings_fields(page.read_text(encoding="utf-8")), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
