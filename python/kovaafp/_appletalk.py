# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The AppleTalk switch with its daemon restarts, and whether AppleTalk runs."""

from __future__ import annotations

from ._calls import call_export
from ._library import libraries
from ._rules import bool_argument
from ._text import Text
from ._zones import zone_argument

_SWITCH_VALUES = {True: b"yes", False: b"no"}


def set_appletalk(enabled: bool, zone: Text) -> None:
    """Stores the AppleTalk switch ("yes"/"no") and the server's zone, restarting the daemons.

    KOREAppleSetZone: under its file lock it ends afpd, writes the zone ('' for
    none) and starts afpd again, or, when the switch changes, stores it, ends
    atalkd and runs rc.atalk.
    """
    switch = _SWITCH_VALUES[bool_argument("appletalk.enabled", enabled)]
    call_export("KOREAppleSetZone", switch, zone_argument(zone))


def appletalk_running() -> bool:
    """True when the "atalk" unit is active (KOVAAppleTestAppleRunning); never fails."""
    return int(libraries().afp.KOVAAppleTestAppleRunning()) == 1
