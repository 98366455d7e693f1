# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The Time Machine share over AFP, and the AFP settings page that applies it."""

from __future__ import annotations

import ctypes

from ._calls import call_export
from ._library import libraries
from ._rules import rule_of, text_argument
from ._text import Text, from_c

SHARE_FIELD = "time_machine.share"
OLD_SHARE_FIELD = "time_machine.old_share"
# Set and Del compare with the current share cut to this many bytes, as they read it.
_COMPARED_SHARE_BYTES = int(rule_of(SHARE_FIELD, "most_bytes").limit)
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


def _same_share(a: bytes, b: bytes) -> bool:
    # The exports' own comparison: letter case ignored.
    return int(libraries().core.KORECUnicodeUTF8StrCaseCmp(a, b)) == 0


def _compared_share(current: bytes) -> bytes:
    # The current share as it is in Set's and Del's buffer.
    return current[:_COMPARED_SHARE_BYTES]


def _matches_current(old: bytes, current: bytes | None) -> bool:
    # The export's own test, against the share as it reads it.
    return _same_share(old, _compared_share(current or b""))


def _as_compared(named: bytes, current: bytes | None) -> bytes:
    """named as the exports compare it: a share stored longer than they read (by another
    program) is named whole when read back, so its name is cut as they cut it.
    tests/unit/arithmetic_cases.json holds it to the command's copy."""
    if current is not None and len(current) > _COMPARED_SHARE_BYTES and _same_share(named, current):
        return _compared_share(current)
    return named


def time_machine_share() -> str | None:
    """The Time Machine share, None when there is none (KOVAAFPTimeMachineGet); never cut."""
    share = _current_share()
    return None if share is None else from_c(share)


def set_time_machine_share(share: Text, old: Text | None = None) -> bool:
    """Makes share the Time Machine share and switches Time Machine over AFP on (KOVAAFPTimeMachineSet).

    With old given, only when old names the current share (letter case ignored;
    '' when there is none). False when old did not match and nothing was stored.
    A current share longer than the 491 bytes the export compares is matched
    whole, as read, or by its first 491 bytes. The share is read before and
    after the call: not atomic against other writers.
    """
    new_share = text_argument(SHARE_FIELD, share)
    old_share = None if old is None else text_argument(OLD_SHARE_FIELD, old)
    before = _current_share()
    if old_share is not None:
        old_share = _as_compared(old_share, before)
    call_export("KOVAAFPTimeMachineSet", old_share, new_share)
    if _current_share() != before:
        return True
    return old_share is None or _matches_current(old_share, before)


def delete_time_machine_share(share: Text) -> bool:
    """Switches Time Machine over AFP off if share is the current share (KOVAAFPTimeMachineDel).

    False when share was not current (letter case ignored) and nothing was stored.
    A current share longer than the 491 bytes the export compares is removed by
    its whole name, as read, or by its first 491 bytes.
    """
    named = text_argument(OLD_SHARE_FIELD, share)
    before = _current_share()
    call_export("KOVAAFPTimeMachineDel", _as_compared(named, before))
    return before is not None and _current_share() is None


def replace_time_machine_share(share: Text, current: Text | None) -> None:
    """KOVAAFPTimeMachineSet of share in place of current, the share as the caller read it (None for none).

    Stores only while current is still the share, as the export compares; reads
    nothing itself, so only the caller's next read tells whether it stored. A
    current share longer than the export compares is given as the export cuts it.
    """
    new_share = text_argument(SHARE_FIELD, share)
    old_share = b"" if current is None else _compared_share(text_argument(OLD_SHARE_FIELD, current))
    call_export("KOVAAFPTimeMachineSet", old_share, new_share)


def remove_time_machine_share(current: Text) -> None:
    """KOVAAFPTimeMachineDel of current, the share as the caller read it: Time Machine over AFP
    is switched off only while it is still the share. Reads nothing itself, as above."""
    call_export("KOVAAFPTimeMachineDel", _compared_share(text_argument(OLD_SHARE_FIELD, current)))


def apply_afp_page(time_machine_share: Text | None) -> None:
    """Applies the AFP page's Time Machine share (KOVAUISetAFP); None applies nothing."""
    if time_machine_share is None:
        call_export("KOVAUISetAFP", 0, None)
    else:
        call_export("KOVAUISetAFP", 1, text_argument(SHARE_FIELD, time_machine_share))
