# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The Bonjour switch."""

from __future__ import annotations

import ctypes

from ._calls import call_unrecorded
from ._rules import bool_argument


def set_bonjour(on: bool) -> bool:
    """Switches the "bonjour" unit on or off; True when it switched (KOVAUISetBonjourSupport).

    The export records no last error: a failure's Error has last_error None.
    """
    changed = ctypes.c_int(0)
    call_unrecorded("KOVAUISetBonjourSupport", 1 if bool_argument("bonjour.enabled", on) else 0, ctypes.byref(changed))
    return changed.value == 1
