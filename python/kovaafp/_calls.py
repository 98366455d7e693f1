# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Calling an export and turning a failure into kovaafp.Error."""

from __future__ import annotations

from typing import Any

from ._errors import Error
from ._library import Libraries, libraries

# What the last error is reset to before a call: after it, 0 means the call recorded none.
_NO_LAST_ERROR = 0


def _clear_last_error(loaded: Libraries) -> None:
    loaded.core.KORECErrSetEx(_NO_LAST_ERROR, b"", 0)


def _last_error(loaded: Libraries) -> int | None:
    code = int(loaded.core.KORECErrGet())
    return None if code == _NO_LAST_ERROR else code


def call_checked(loaded: Libraries, function: Any, name: str, *arguments: object) -> int:
    """Calls function; a negative result raises Error with this thread's last error.

    The last error is cleared first and read right after the call, on this
    thread (ctypes calls on the calling thread), so it belongs to this call alone.
    """
    _clear_last_error(loaded)
    result = int(function(*arguments))
    if result < 0:
        raise Error(name, result, _last_error(loaded))
    return result


def call_export(name: str, *arguments: object) -> int:
    """Calls the export name of libkovaafp.so.7; a negative result raises Error."""
    loaded = libraries()
    return call_checked(loaded, getattr(loaded.afp, name), name, *arguments)


def call_unrecorded(name: str, *arguments: object) -> int:
    """An export that makes no core-library call, so records no last error: Error with None."""
    loaded = libraries()
    result = int(getattr(loaded.afp, name)(*arguments))
    if result < 0:
        raise Error(name, result, None)
    return result
