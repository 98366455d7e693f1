# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Two settings that no export of libkovaafp reads, taken from the platform libraries.

Both are read as the system reads them, through the platform's own calls; the
files behind them are never parsed here.
"""

from __future__ import annotations

import ctypes

from ._calls import call_checked
from ._library import libraries

_SETTINGS_FILE = b"/etc/kovainfo.conf"
_APPLETALK_KEY = b"AppleTalk"
# A line of the settings file fits; a longer value could not be "yes" anyway.
_VALUE_SIZE = 1024
_KEY_FOUND = 1
_BONJOUR_UNIT = b"bonjour"
_STATUS_YES = 1


def appletalk_enabled() -> bool:
    """The stored AppleTalk switch: key "AppleTalk" of /etc/kovainfo.conf (KORECFileGetKeyValue).

    True for "yes" in any letter case, quotes and carriage returns dropped, as
    the AppleTalk start script reads it; a missing key or file is off.
    Raises kovaafp.Error (function "KORECFileGetKeyValue") when it cannot be read.
    """
    loaded = libraries()
    value = ctypes.create_string_buffer(_VALUE_SIZE)
    found = call_checked(
        loaded,
        loaded.core.KORECFileGetKeyValue,
        "KORECFileGetKeyValue",
        _SETTINGS_FILE,
        _APPLETALK_KEY,
        value,
        _VALUE_SIZE,
        0,
    )
    if found != _KEY_FOUND:
        return False
    return value.value.replace(b'"', b"").replace(b"\r", b"").lower() == b"yes"


def bonjour_enabled() -> bool:
    """Whether the "bonjour" unit is enabled (KOVACSystemdEnableStatusGet); a failed query is off."""
    return int(libraries().service_manager.KOVACSystemdEnableStatusGet(_BONJOUR_UNIT)) == _STATUS_YES
