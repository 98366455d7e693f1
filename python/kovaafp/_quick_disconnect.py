# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The AFP server's quick-disconnect setting."""

from __future__ import annotations

import ctypes

from ._calls import call_export
from ._rules import bool_argument


def quick_disconnect() -> bool:
    """True when quick disconnect is on (KOVAAFPDisconnectQuickGet)."""
    quick = ctypes.c_int(0)
    call_export("KOVAAFPDisconnectQuickGet", ctypes.byref(quick))
    return quick.value == 1


def set_quick_disconnect(on: bool) -> None:
    """Switches quick disconnect on or off (KOVAAFPDisconnectQuickSet)."""
    call_export("KOVAAFPDisconnectQuickSet", 1 if bool_argument("quick_disconnect", on) else 0)
