# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Every setting in one document, as the settings back ends show and compare it."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, TypedDict, cast

from . import platform
from ._appletalk import appletalk_running
from ._errors import Error
from ._quick_disconnect import quick_disconnect
from ._time_machine import time_machine_share
from ._zones import server_zone, zones


class ZoneDocument(TypedDict):
    name: str
    current: bool
    first: bool


class AppleTalkDocument(TypedDict):
    enabled: bool
    running: bool
    server_zone: str
    zones: list[ZoneDocument]


class TimeMachineDocument(TypedDict):
    share: str | None


class BonjourDocument(TypedDict):
    enabled: bool


class DaemonsDocument(TypedDict):
    afpd: bool | None
    atalkd: bool | None


class SettingsDocument(TypedDict):
    quick_disconnect: bool
    appletalk: AppleTalkDocument
    time_machine: TimeMachineDocument
    bonjour: BonjourDocument
    daemons: DaemonsDocument


# The daemons whose processes the document shows, by the names KOREAppleSetZone ends them by.
AFPD = "afpd"
ATALKD = "atalkd"


def daemons_document() -> DaemonsDocument:
    """Whether each daemon's process runs now (None where the platform cannot tell)."""
    return {"afpd": platform.daemon_running(AFPD), "atalkd": platform.daemon_running(ATALKD)}


def settings_document() -> SettingsDocument:
    """All settings, read afresh, one call each; a failed read raises kovaafp.Error.

    {"quick_disconnect": bool,
     "appletalk": {"enabled": bool, "running": bool, "server_zone": str,
                   "zones": [{"name": str, "current": bool, "first": bool}]},
     "time_machine": {"share": str | None},
     "bonjour": {"enabled": bool},
     "daemons": {"afpd": bool | None, "atalkd": bool | None}}
    appletalk.running is the "atalk" unit's state; daemons says whether a
    process of each name runs, by the rule that ends it by name (None where the
    platform cannot tell). The reads are separate calls, not one snapshot.
    """
    return cast(SettingsDocument, {part: read() for part, read in _PARTS.items()})


class UnreadablePart(TypedDict):
    """A part of the document whose read failed, with the failed call."""

    part: str
    function: str
    result: int
    last_error: int | None
    message: str


def settings_document_in_parts() -> tuple[dict[str, Any], list[UnreadablePart]]:
    """settings_document(), with each part whose read fails None and told in the list instead.

    One bad part (a stored share with a control character, a file that cannot be read)
    then hides nothing of the rest. When no part can be read at all, the first
    part's kovaafp.Error is raised, as settings_document() raises it.
    """
    document: dict[str, Any] = {}
    unreadable: list[UnreadablePart] = []
    failures: list[Error] = []
    for part, read in _PARTS.items():
        try:
            document[part] = read()
        except Error as failure:
            document[part] = None
            failures.append(failure)
            unreadable.append({"part": part, "function": failure.function, "result": failure.result,
                               "last_error": failure.last_error, "message": str(failure)})
    if len(failures) == len(_PARTS):
        raise failures[0]
    return document, unreadable


def _appletalk_document() -> AppleTalkDocument:
    return {
        "enabled": platform.appletalk_enabled(),
        "running": appletalk_running(),
        "server_zone": server_zone(),
        "zones": [{"name": zone.name, "current": zone.current, "first": zone.first} for zone in zones()],
    }


# The parts of the document in its order, each with its read.
_PARTS: dict[str, Callable[[], Any]] = {
    "quick_disconnect": quick_disconnect,
    "appletalk": _appletalk_document,
    "time_machine": lambda: {"share": time_machine_share()},
    "bonjour": lambda: {"enabled": platform.bonjour_enabled()},
    "daemons": daemons_document,
}
