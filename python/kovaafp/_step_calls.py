# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The binding calls a plan's steps make, each with its arguments typed as the binding takes them.

A step carries one of these and apply runs it; the step's export and arguments
are only what a person or a script is shown. Each is a frozen dataclass, so a
step stays comparable and picklable.
"""

from __future__ import annotations

from abc import ABC, abstractmethod
from dataclasses import dataclass

from ._appletalk import set_appletalk
from ._bonjour import set_bonjour
from ._document import SettingsDocument
from ._quick_disconnect import set_quick_disconnect
from ._time_machine import remove_time_machine_share, replace_time_machine_share
from ._zones import check_server_line_room, clear_server_zone, set_server_zone


class StepCall(ABC):
    """What every step call has: run() makes the call; the rest have defaults."""

    # Whether only the read after the call tells that it stored anything: its export answers 0 either way.
    told_by_read_after = False

    def check_first(self) -> None:
        """Refuses, before the first call of a plan, what this call would be refused on; reads only."""

    @abstractmethod
    def run(self) -> None:
        """Makes the call; a failed export raises kovaafp.Error."""

    def not_stored(self, after: SettingsDocument) -> str | None:
        """Why after, read once the call returned, shows that it stored nothing; None when it stored."""
        return None


@dataclass(frozen=True)
class SetQuickDisconnect(StepCall):
    on: bool

    def run(self) -> None:
        set_quick_disconnect(self.on)


@dataclass(frozen=True)
class SetServerZone(StepCall):
    zone: str

    def check_first(self) -> None:
        check_server_line_room(self.zone)

    def run(self) -> None:
        set_server_zone(self.zone)


@dataclass(frozen=True)
class ClearServerZone(StepCall):
    def check_first(self) -> None:
        check_server_line_room("")

    def run(self) -> None:
        clear_server_zone()


@dataclass(frozen=True)
class SetAppleTalk(StepCall):
    enabled: bool
    zone: str

    def check_first(self) -> None:
        check_server_line_room(self.zone)

    def run(self) -> None:
        set_appletalk(self.enabled, self.zone)


@dataclass(frozen=True)
class ReplaceTimeMachineShare(StepCall):
    """share in place of current, the share the plan read (None for none)."""

    share: str
    current: str | None
    told_by_read_after = True

    def run(self) -> None:
        replace_time_machine_share(self.share, self.current)

    def not_stored(self, after: SettingsDocument) -> str | None:
        if after["time_machine"]["share"] == self.share:
            return None
        return _share_changed(self.current)


@dataclass(frozen=True)
class RemoveTimeMachineShare(StepCall):
    """Time Machine off, if current, the share the plan read, is still the share."""

    current: str
    told_by_read_after = True

    def run(self) -> None:
        remove_time_machine_share(self.current)

    def not_stored(self, after: SettingsDocument) -> str | None:
        if after["time_machine"]["share"] is None:
            return None
        return _share_changed(self.current)


def _share_changed(expected: str | None) -> str:
    return f'the Time Machine share is no longer "{expected or ""}": another writer changed it'


@dataclass(frozen=True)
class SetBonjour(StepCall):
    on: bool

    def run(self) -> None:
        set_bonjour(self.on)
