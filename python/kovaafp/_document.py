# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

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


class SettingsDocument(TypedDict):
    quick_disconnect: bool
    appletalk: AppleTalkDocument
    time_machine: TimeMachineDocument
    bonjour: BonjourDocument


def settings_document() -> SettingsDocument:
    """All settings, read afresh, one call each; a failed read raises kovaafp.Error.

    {"quick_disconnect": bool,
     "appletalk": {"enabled": bool, "running": bool, "server_zone": str,
                   "zones": [{"name": str, "current": bool, "first": bool}]},
     "time_machine": {"share": str | None},
     "bonjour": {"enabled": bool}}
    The reads are separate calls, not one snapshot.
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
    }
