"""Changes of the settings, one at a time, each answered with the document it left.

The library takes no lock for most of its writes, and the settings page's
changes read and then write (the Time Machine share, the server line), so the
back end makes its changes one after the other. The document is read under the
same lock, so each answer shows the state its own change left, and the last
change acknowledged is the one that stands. Reads take no lock.
"""

import threading
from typing import Callable, TypeVar

import kovaafp

Result = TypeVar("Result")

_one_change_at_a_time = threading.Lock()


class InputRefused(Exception):
    """The binding refused a value before calling the export: nothing was called."""

    def __init__(self, export: str, field: str, refusal: Exception) -> None:
        super().__init__(str(refusal))
        self.export = export
        self.field = field


def change(
    export: str, field: str, call: Callable[[], Result]
) -> tuple[Result, kovaafp.SettingsDocument]:
    """The result of call, and the settings document right after it.

    export and field name the C export and the request field, for the answer
    when the binding refuses the value. A failed call raises kovaafp.Error.
    """
    with _one_change_at_a_time:
        try:
            result = call()
        except (TypeError, ValueError) as refusal:
            raise InputRefused(export, field, refusal) from refusal
        return result, kovaafp.settings_document()
