# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The exception of a failed export."""

from __future__ import annotations

from ._last_errors import words_of


def _message(function: str, result: int, last_error: int | None) -> str:
    if last_error is None:
        return f"{function} failed (result {result}); the reason is in the system log"
    words = words_of(last_error) or "a code the last-error table does not hold"
    return f"{function} failed (result {result}): {words} (last error 0x{last_error:04X})"


class Error(Exception):
    """A call of the library failed.

    function: the C export that failed, e.g. "KOVAAppleSetZoneValue".
    result: what it returned.
    last_error: the calling thread's KORECErrGet() right after the call, or None
        when the call recorded none (the system log then holds the reason).
    """

    def __init__(self, function: str, result: int, last_error: int | None) -> None:
        super().__init__(_message(function, result, last_error))
        self.function = function
        self.result = result
        self.last_error = last_error

    def __reduce__(self) -> tuple[type[Error], tuple[str, int, int | None]]:
        return (Error, (self.function, self.result, self.last_error))
