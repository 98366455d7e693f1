"""The Time Machine share over AFP, and the AFP settings page that applies it."""

from __future__ import annotations

import ctypes

from ._calls import call_export
from ._library import libraries
from ._text import Text, from_c, to_c

# Set and Del compare with the current share as read into 492 bytes, so cut to 491.
_COMPARED_SHARE_SIZE = 492
_FIRST_BUFFER_SIZE = 512
_SHARE_PRESENT = 1


def _current_share() -> bytes | None:
    # The export cuts a share to the buffer: a share that fills it may be cut, so ask again with more.
    size = _FIRST_BUFFER_SIZE
    while True:
        share = ctypes.create_string_buffer(size)
        if call_export("KOVAAFPTimeMachineGet", share, size) != _SHARE_PRESENT:
            return None
        if len(share.value) < size - 1:
            return share.value
        size *= 2


def _matches_current(old: bytes, current: bytes | None) -> bool:
    # The export's own test: letter case ignored, against the share as it reads it.
    compared = (current or b"")[: _COMPARED_SHARE_SIZE - 1]
    return int(libraries().core.KORECUnicodeUTF8StrCaseCmp(old, compared)) == 0


def time_machine_share() -> str | None:
    """The Time Machine share, None when there is none (KOVAAFPTimeMachineGet); never cut."""
    share = _current_share()
    return None if share is None else from_c(share)


def set_time_machine_share(share: Text, old: Text | None = None) -> bool:
    """Makes share the Time Machine share and switches Time Machine over AFP on (KOVAAFPTimeMachineSet).

    With old given, only when old names the current share (letter case ignored;
    '' when there is none). False when old did not match and nothing was stored.
    The share is read before and after the call: not atomic against other writers.
    """
    new_share = to_c(share, "share")
    old_share = None if old is None else to_c(old, "old")
    before = _current_share()
    call_export("KOVAAFPTimeMachineSet", old_share, new_share)
    if _current_share() != before:
        return True
    return old_share is None or _matches_current(old_share, before)


def delete_time_machine_share(share: Text) -> bool:
    """Switches Time Machine over AFP off if share is the current share (KOVAAFPTimeMachineDel).

    False when share was not current (letter case ignored) and nothing was stored.
    """
    current = to_c(share, "share")
    before = _current_share()
    call_export("KOVAAFPTimeMachineDel", current)
    return before is not None and _current_share() is None


def apply_afp_page(time_machine_share: Text | None) -> None:
    """Applies the AFP page's Time Machine share (KOVAUISetAFP); None applies nothing."""
    if time_machine_share is None:
        call_export("KOVAUISetAFP", 0, None)
    else:
        call_export("KOVAUISetAFP", 1, to_c(time_machine_share, "time_machine_share"))
