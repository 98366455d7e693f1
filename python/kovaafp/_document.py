"""Every setting in one document, as the settings back ends show and compare it."""

from __future__ import annotations

from typing import TypedDict

from . import platform
from ._appletalk import appletalk_running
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
    return {
        "quick_disconnect": quick_disconnect(),
        "appletalk": {
            "enabled": platform.appletalk_enabled(),
            "running": appletalk_running(),
            "server_zone": server_zone(),
            "zones": [{"name": zone.name, "current": zone.current, "first": zone.first} for zone in zones()],
        },
        "time_machine": {"share": time_machine_share()},
        "bonjour": {"enabled": platform.bonjour_enabled()},
        "daemons": daemons_document(),
    }
