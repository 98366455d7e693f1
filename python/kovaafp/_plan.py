# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The planner: the calls that bring the stored settings to a desired document, in the order they run.

Every surface (the command line's scripts, the web page, the Ansible collection)
asks this one planner what a change does before it is made.
"""

from __future__ import annotations

import copy
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

from ._desired import DesiredDocument
from ._document import AFPD, ATALKD, SettingsDocument, settings_document
from ._fields import changeable_fields
from ._revision import revision
from ._rules import RefusedType, RefusedValue, check_value
from ._step_calls import (
    ClearServerZone,
    RemoveTimeMachineShare,
    ReplaceTimeMachineShare,
    SetAppleTalk,
    SetBonjour,
    SetQuickDisconnect,
    SetServerZone,
    StepCall,
)
from ._text import from_c

# The files each export changes, as the library names them (under KOVA_ROOT in a sandbox).
AFP_CONF = "/etc/afp.conf"
AFPD_CONF = "/usr/kova/etc/afpd.conf"
KOVAINFO_CONF = "/etc/kovainfo.conf"
TIME_MACHINE_STORE = "/etc/kova/timemachine.conf"
BONJOUR_UNIT_STATE = "/etc/kova/units/bonjour.state"
EVENT_LOG = "/var/log/kova/events.log"

AFPD_PROGRAM = "/usr/kova/sbin/afpd"
APPLETALK_START_SCRIPT = "/usr/kova/etc/rc.atalk"
BONJOUR_UNIT = "bonjour"

_SWITCH_VALUES = {True: "yes", False: "no"}

# The fields a desired document may hold, by section; None for a field at the top.
_CHANGEABLE: dict[str, tuple[str, ...] | None] = changeable_fields()


@dataclass(frozen=True)
class Step:
    """One call of an export: what it is called with, what it changes and what it restarts.

    call is what apply runs: the binding call with its typed arguments. export and
    arguments say the same as the C call, for a person and for JSON.
    """

    export: str
    arguments: tuple[Any, ...]
    fields: tuple[str, ...]
    files: tuple[str, ...]
    sentence: str
    call: StepCall
    ends: tuple[str, ...] = ()
    starts: tuple[str, ...] = ()
    disconnects_users: bool = False
    heals: bool = False
    # For a heal: what it does, in a few words for a person ("Start the AFP server again").
    action: str = ""

    def as_json(self) -> dict[str, Any]:
        return {
            "export": self.export,
            "arguments": list(self.arguments),
            "fields": list(self.fields),
            "files": list(self.files),
            "ends": list(self.ends),
            "starts": list(self.starts),
            "sentence": self.sentence,
            "disconnects_users": self.disconnects_users,
            "heals": self.heals,
            "action": self.action,
        }


@dataclass(frozen=True)
class Plan:
    """The steps from before to after, made from the settings of revision base."""

    base: str
    steps: tuple[Step, ...]
    before: SettingsDocument
    after: SettingsDocument

    def as_json(self) -> dict[str, Any]:
        return {
            "base": self.base,
            "steps": [step.as_json() for step in self.steps],
            "before": copy.deepcopy(self.before),
            "after": copy.deepcopy(self.after),
        }


def plan(desired: DesiredDocument, current: SettingsDocument | None = None) -> Plan:
    """The plan that brings current (read afresh when None) to desired, a partial settings document.

    desired holds only the fields to change: quick_disconnect, appletalk.enabled,
    appletalk.server_zone, time_machine.share (None for none) and bonjour.enabled,
    as kovaafp.DesiredDocument types it for type checkers.
    A field it may not hold, or a value the rules refuse, raises kovaafp.Refusal
    naming the dotted field, before any call of the library.
    """
    wanted = desired_values(desired)
    return plan_values(wanted, current if current is not None else settings_document())


def plan_values(wanted: dict[str, Any], current: SettingsDocument) -> Plan:
    """The plan that brings current to wanted, desired values as desired_values checked them."""
    before = copy.deepcopy(current)
    steps = (
        *_quick_disconnect_steps(before, wanted),
        *_appletalk_steps(before, wanted),
        *_time_machine_steps(before, wanted),
        *_bonjour_steps(before, wanted),
    )
    return Plan(base=revision(before), steps=steps, before=before, after=_predicted(before, wanted, steps))


def desired_values(desired: Mapping[str, object]) -> dict[str, Any]:
    """The desired fields by dotted path, each checked against the rules of its field."""
    if not isinstance(desired, Mapping):
        raise RefusedType("", "the desired settings must be an object of fields")
    wanted: dict[str, Any] = {}
    for section, value in desired.items():
        if section not in _CHANGEABLE:
            raise RefusedValue(str(section), "is not a setting that can be changed")
        names = _CHANGEABLE[section]
        if names is None:
            wanted[section] = value
            continue
        if not isinstance(value, Mapping):
            raise RefusedType(section, "must be an object of fields")
        for name, field_value in value.items():
            if name not in names:
                raise RefusedValue(f"{section}.{name}", "is not a setting that can be changed")
            wanted[f"{section}.{name}"] = field_value
    for field, value in wanted.items():
        # No share is a value of its own, which the rules of a share to set do not cover.
        if field == "time_machine.share" and value is None:
            continue
        check_value(field, value)
        if isinstance(value, bytes):
            # Compared with the document's texts and shown in the plan as they are.
            wanted[field] = from_c(value)
    return wanted


def _quick_disconnect_steps(before: SettingsDocument, wanted: dict[str, Any]) -> tuple[Step, ...]:
    on = wanted.get("quick_disconnect")
    if on is None or on == before["quick_disconnect"]:
        return ()
    sentence = (
        "Quick disconnect is switched on: the AFP server's disconnect time becomes 0."
        if on
        else "Quick disconnect is switched off: the AFP server's disconnect time becomes 48."
    )
    return (
        Step(
            "KOVAAFPDisconnectQuickSet",
            (1 if on else 0,),
            ("quick_disconnect",),
            (AFP_CONF,),
            sentence,
            call=SetQuickDisconnect(on),
        ),
    )


def _appletalk_steps(before: SettingsDocument, wanted: dict[str, Any]) -> tuple[Step, ...]:
    """The switch and the zone go together in one call, which restarts the daemons; a zone
    alone only rewrites the server line."""
    appletalk = before["appletalk"]
    zone = wanted.get("appletalk.server_zone", appletalk["server_zone"])
    zone_changes = zone != appletalk["server_zone"]
    enabled = wanted.get("appletalk.enabled")
    if enabled is None:
        return (_zone_step(zone),) if zone_changes else ()
    if enabled != appletalk["enabled"]:
        fields = ("appletalk.enabled", "appletalk.server_zone") if zone_changes else ("appletalk.enabled",)
        return (_switch_step(enabled, zone, fields),)
    healing = _healing_steps(before, zone, zone_changes)
    if healing:
        return healing
    if zone_changes:
        return (_server_restart_step(enabled, zone),)
    return ()


def _zone_text(zone: str) -> str:
    return f'zone "{zone}"' if zone else "no zone"


def _zone_step(zone: str) -> Step:
    if zone:
        return Step(
            "KOVAAppleSetZoneValue",
            (zone,),
            ("appletalk.server_zone",),
            (AFPD_CONF,),
            f'The AFP server\'s name is given the zone "{zone}"; '
            "the running server announces it from its next start.",
            call=SetServerZone(zone),
        )
    return Step(
        "KOVAAppleClearZoneValue",
        (),
        ("appletalk.server_zone",),
        (AFPD_CONF,),
        "The AFP server's name loses its zone; the running server announces it from its next start.",
        call=ClearServerZone(),
    )


def _server_restart_step(
    enabled: bool, zone: str, *, heals: bool = False, fields: tuple[str, ...] = ("appletalk.server_zone",)
) -> Step:
    """KOREAppleSetZone with the stored switch: afpd is ended and started again, atalkd left alone."""
    if heals:
        sentence = f"The AFP server does not run: it is started again in {_zone_text(zone)}."
    else:
        sentence = f"The AFP server is restarted in {_zone_text(zone)}: connected users are disconnected."
    return Step(
        "KOREAppleSetZone",
        (_SWITCH_VALUES[enabled], zone),
        fields,
        (AFPD_CONF,),
        sentence,
        call=SetAppleTalk(enabled, zone),
        ends=(AFPD,),
        starts=(AFPD_PROGRAM,),
        disconnects_users=not heals,
        heals=heals,
        action=_RESTART_AFPD if heals else "",
    )


def _switch_step(
    enabled: bool, zone: str, fields: tuple[str, ...], *, sentence: str = "", action: str = ""
) -> Step:
    """KOREAppleSetZone with a new switch: both daemons are ended and the start script brings them up."""
    if not sentence:
        sentence = (
            f"AppleTalk is switched on: its start script starts the AppleTalk daemon and the AFP server "
            f"in {_zone_text(zone)}; connected users are disconnected."
            if enabled
            else f"AppleTalk is switched off: the AppleTalk daemon is ended and the start script restarts "
            f"the AFP server in {_zone_text(zone)}; connected users are disconnected."
        )
    return Step(
        "KOREAppleSetZone",
        (_SWITCH_VALUES[enabled], zone),
        fields,
        (AFPD_CONF, KOVAINFO_CONF),
        sentence,
        call=SetAppleTalk(enabled, zone),
        ends=(AFPD, ATALKD),
        starts=(APPLETALK_START_SCRIPT,),
        disconnects_users=True,
        heals=bool(action),
        action=action,
    )


# What each heal does, for a person choosing it.
_RESTART_APPLETALK = "Start AppleTalk again"
_RESTART_AFPD = "Start the AFP server again"
_END_ATALKD = "End the AppleTalk daemon"


def _healing_steps(before: SettingsDocument, zone: str, zone_changes: bool) -> tuple[Step, ...]:
    """The fewest calls that bring the daemons back to what the stored switch calls for.

    Only a change of the stored switch ends atalkd and runs the start script, so
    a missing atalkd (or an inactive unit) under on, and a stray atalkd under
    off, take the switch over and back: two calls. A missing afpd alone takes
    one call with the stored switch, which starts it. A daemon the platform
    cannot see (None) is left alone.
    """
    appletalk = before["appletalk"]
    daemons = before["daemons"]
    enabled = appletalk["enabled"]
    first_fields = ("appletalk.enabled", "appletalk.server_zone") if zone_changes else ("appletalk.enabled",)
    if enabled and (not appletalk["running"] or daemons["atalkd"] is False):
        return (
            _switch_step(
                False,
                zone,
                first_fields,
                action=_RESTART_APPLETALK,
                sentence="AppleTalk is stored as on but does not run: to restart it, it is switched off first "
                f"(the AppleTalk daemon is ended, the AFP server restarted in {_zone_text(zone)}); "
                "connected users are disconnected.",
            ),
            _switch_step(
                True,
                zone,
                ("appletalk.enabled", "appletalk.running", "daemons.afpd", "daemons.atalkd"),
                action=_RESTART_APPLETALK,
                sentence="AppleTalk is switched on again: its start script starts the AppleTalk daemon and the AFP "
                "server; connected users are disconnected.",
            ),
        )
    if not enabled and daemons["atalkd"] is True:
        return (
            _switch_step(
                True,
                zone,
                first_fields,
                action=_END_ATALKD,
                sentence="AppleTalk is stored as off but its daemon runs: to end it, AppleTalk is switched on "
                f"first (both daemons are restarted, the AFP server in {_zone_text(zone)}); "
                "connected users are disconnected.",
            ),
            _switch_step(
                False,
                zone,
                ("appletalk.enabled", "daemons.atalkd"),
                action=_END_ATALKD,
                sentence="AppleTalk is switched off again: the AppleTalk daemon is ended and the start script "
                "restarts the AFP server; connected users are disconnected.",
            ),
        )
    if daemons["afpd"] is False:
        fields = ("appletalk.server_zone", "daemons.afpd") if zone_changes else ("daemons.afpd",)
        return (_server_restart_step(enabled, zone, heals=True, fields=fields),)
    return ()


def _time_machine_steps(before: SettingsDocument, wanted: dict[str, Any]) -> tuple[Step, ...]:
    """Set and delete act only while the share read is still current, so a share that another
    writer changed meanwhile is not overwritten."""
    if "time_machine.share" not in wanted:
        return ()
    share = wanted["time_machine.share"]
    current = before["time_machine"]["share"]
    if share == current:
        return ()
    if share is None:
        assert current is not None
        return (
            Step(
                "KOVAAFPTimeMachineDel",
                (current,),
                ("time_machine.share",),
                (TIME_MACHINE_STORE,),
                f'Time Machine over AFP is switched off: clients no longer back up to the share "{current}".',
                call=RemoveTimeMachineShare(current),
            ),
        )
    was = "no share" if current is None else f'the share "{current}"'
    return (
        Step(
            "KOVAAFPTimeMachineSet",
            ("" if current is None else current, share),
            ("time_machine.share",),
            (TIME_MACHINE_STORE,),
            f'Time Machine clients back up to the share "{share}" over AFP (instead of {was}).',
            call=ReplaceTimeMachineShare(share, current),
        ),
    )


def _bonjour_steps(before: SettingsDocument, wanted: dict[str, Any]) -> tuple[Step, ...]:
    on = wanted.get("bonjour.enabled")
    if on is None or on == before["bonjour"]["enabled"]:
        return ()
    if on:
        return (
            Step(
                "KOVAUISetBonjourSupport",
                (1,),
                ("bonjour.enabled",),
                (BONJOUR_UNIT_STATE, EVENT_LOG),
                "The Bonjour service is enabled and started.",
                call=SetBonjour(True),
                starts=(BONJOUR_UNIT,),
            ),
        )
    return (
        Step(
            "KOVAUISetBonjourSupport",
            (0,),
            ("bonjour.enabled",),
            (BONJOUR_UNIT_STATE, EVENT_LOG),
            "The Bonjour service is stopped and disabled.",
            call=SetBonjour(False),
            ends=(BONJOUR_UNIT,),
        ),
    )


def _predicted(before: SettingsDocument, wanted: dict[str, Any], steps: tuple[Step, ...]) -> SettingsDocument:
    """The document the steps leave: every wanted field as asked; running as the start script
    leaves it where it runs (up exactly when AppleTalk is on), else as it was."""
    after = copy.deepcopy(before)
    if not steps:
        return after
    if "quick_disconnect" in wanted:
        after["quick_disconnect"] = wanted["quick_disconnect"]
    appletalk = after["appletalk"]
    if "appletalk.enabled" in wanted:
        appletalk["enabled"] = wanted["appletalk.enabled"]
    if "appletalk.server_zone" in wanted:
        appletalk["server_zone"] = wanted["appletalk.server_zone"]
        mark_current_zone(after, appletalk["server_zone"])
    if any(APPLETALK_START_SCRIPT in step.starts for step in steps):
        appletalk["running"] = appletalk["enabled"]
    if any(AFPD in step.ends for step in steps):
        _predict_daemons(after)
    if "time_machine.share" in wanted:
        after["time_machine"]["share"] = wanted["time_machine.share"]
    if "bonjour.enabled" in wanted:
        after["bonjour"]["enabled"] = wanted["bonjour.enabled"]
    return after


def _predict_daemons(after: SettingsDocument) -> None:
    """The daemons as the stored switch calls for them once the steps ran: afpd always,
    atalkd exactly when AppleTalk is on; a daemon the platform cannot see stays unknown."""
    wanted = {AFPD: True, ATALKD: after["appletalk"]["enabled"]}
    daemons = after["daemons"]
    for name, running in wanted.items():
        if daemons[name] is not None:  # type: ignore[literal-required]
            daemons[name] = running  # type: ignore[literal-required]


def mark_current_zone(document: SettingsDocument, zone: str) -> None:
    """The zone list's marks as the zone reader sets them: the zone of that exact name is
    current, or the first zone when none is."""
    zones = document["appletalk"]["zones"]
    named = any(entry["name"] == zone for entry in zones)
    for entry in zones:
        entry["current"] = entry["name"] == zone if named else entry["first"]
