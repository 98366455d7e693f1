"""What no export of libkovaafp reads, taken from the platform libraries: two settings and
whether a daemon runs.

Each is read as the system reads them, through the platform's own calls; the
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
# The stand-in's read-only twin of KORECKill; a platform without it cannot say.
_PROCESS_RUNS = "KORECDevProcessRuns"
_PROCESS_FOUND = 1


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


def daemon_running(name: str) -> bool | None:
    """Whether a process that KORECKill(name) would end runs now, found by KORECKill's own rule.

    Under a sandbox root that is the process its run/<name>.pid names, when its
    name matches; else any process of that name. Read only: nothing is
    signalled, no pid file removed. None when the core library has no
    read-only query (KORECDevProcessRuns); raises kovaafp.Error when it fails.
    """
    loaded = libraries()
    query = getattr(loaded.core, _PROCESS_RUNS, None)
    if query is None:
        return None
    query.restype = ctypes.c_int
    query.argtypes = [ctypes.c_char_p]
    return call_checked(loaded, query, _PROCESS_RUNS, name.encode("ascii")) == _PROCESS_FOUND
