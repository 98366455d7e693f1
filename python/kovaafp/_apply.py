# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Running a plan: only on the settings it was made from, and telling exactly how far it got."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from ._appletalk import set_appletalk
from ._bonjour import set_bonjour
from ._document import SettingsDocument, settings_document
from ._errors import Error
from ._plan import Plan, Step
from ._quick_disconnect import set_quick_disconnect
from ._revision import revision
from ._time_machine import delete_time_machine_share, set_time_machine_share
from ._zones import clear_server_zone, set_server_zone, zone_argument


class Conflict(Error):
    """The stored settings are not those the plan (or the caller) expected.

    document: the settings as read now; revision: their revision. A kovaafp.Error,
    so that one except clause takes every failure, but no export failed: function
    is "", result 0 and last_error None.
    """

    def __init__(self, document: SettingsDocument, revision: str, message: str) -> None:
        # Error's own constructor words a failed export; this message is the conflict's.
        Exception.__init__(self, message)
        self.function = ""
        self.result = 0
        self.last_error = None
        self.document = document
        self.revision = revision

    def __reduce__(self) -> Any:
        return (Conflict, (self.document, self.revision, str(self)))


@dataclass(frozen=True)
class Applied:
    """A plan run to its end: the steps done and the settings read afterwards.

    document and revision are None only when that last read failed.
    """

    steps: tuple[Step, ...]
    document: SettingsDocument | None
    revision: str | None

    def as_json(self) -> dict[str, Any]:
        return {
            "done": [step.as_json() for step in self.steps],
            "document": self.document,
            "revision": self.revision,
        }


class PartialApply(Error):
    """A step of a plan failed: the steps before it stay done, nothing is undone.

    failed: the step whose call failed; done, not_done: the steps before and after
    it; document: the settings read afterwards (None when that read failed too);
    cause: the exception of the failed step. function, result and last_error are
    those of cause when it is an Error.
    """

    def __init__(
        self,
        failed: Step,
        done: tuple[Step, ...],
        not_done: tuple[Step, ...],
        document: SettingsDocument | None,
        cause: Exception,
    ) -> None:
        if isinstance(cause, Error) and not isinstance(cause, Conflict):
            super().__init__(cause.function, cause.result, cause.last_error)
        else:
            # A call that stored nothing because its setting changed meanwhile answered 0.
            super().__init__(failed.export, 0, None)
        self.args = (
            f"{failed.export} failed after {len(done)} of {len(done) + 1 + len(not_done)} steps: {cause}",
        )
        self.failed = failed
        self.done = done
        self.not_done = not_done
        self.document = document
        self.cause = cause

    def __reduce__(self) -> Any:
        return (PartialApply, (self.failed, self.done, self.not_done, self.document, self.cause))

    def as_json(self) -> dict[str, Any]:
        return {
            "message": str(self),
            "function": self.function,
            "result": self.result,
            "last_error": self.last_error,
            "failed": self.failed.as_json(),
            "done": [step.as_json() for step in self.done],
            "not_done": [step.as_json() for step in self.not_done],
            "document": self.document,
        }


def apply(plan: Plan, *, expect_revision: str | None = None) -> Applied:
    """Runs the steps of plan in order, on the settings of expect_revision (plan.base when None).

    The settings are read first; a revision other than expect_revision, or than
    plan.base (the steps were made for those), raises Conflict with them and
    nothing is called. A zone the server line has no room for now raises
    Refusal, with nothing called. A failed step raises PartialApply; nothing is
    undone.
    """
    expected = plan.base if expect_revision is None else expect_revision
    current = settings_document()
    current_revision = revision(current)
    if current_revision != expected or current_revision != plan.base:
        raise Conflict(
            current,
            current_revision,
            f"the settings are at revision {current_revision}, not {expected} (the plan was made on {plan.base})",
        )
    _check_server_line_room(plan.steps)
    for index, step in enumerate(plan.steps):
        try:
            _run(step)
        except Exception as cause:
            raise PartialApply(step, plan.steps[:index], plan.steps[index + 1 :], _document_or_none(), cause) from cause
    after = _document_or_none()
    return Applied(plan.steps, after, None if after is None else revision(after))


def _check_server_line_room(steps: tuple[Step, ...]) -> None:
    """Refuses, before the first call, a zone that the server line as it is now has no room for."""
    for step in steps:
        if step.export in _ZONE_ARGUMENT:
            zone_argument(_ZONE_ARGUMENT[step.export](step.arguments))


def _document_or_none() -> SettingsDocument | None:
    try:
        return settings_document()
    except Error:
        return None


def _run(step: Step) -> None:
    _CALLS[step.export](*step.arguments)


def _quick_disconnect_set(quick: int) -> None:
    set_quick_disconnect(quick == 1)


def _apple_set_zone(switch: str, zone: str) -> None:
    set_appletalk(switch == "yes", zone)


def _time_machine_set(old_share: str, new_share: str) -> None:
    if not set_time_machine_share(new_share, old_share):
        _share_changed(old_share)


def _time_machine_del(share: str) -> None:
    if not delete_time_machine_share(share):
        _share_changed(share)


def _share_changed(expected: str) -> None:
    current = settings_document()
    raise Conflict(
        current, revision(current), f'the Time Machine share is no longer "{expected}": another writer changed it'
    )


def _bonjour_support(enable: int) -> None:
    set_bonjour(enable == 1)


# The zone that each export writing the server line gets, from the step's arguments.
_ZONE_ARGUMENT: dict[str, Callable[[tuple[Any, ...]], str]] = {
    "KOVAAppleSetZoneValue": lambda arguments: str(arguments[0]),
    "KOVAAppleClearZoneValue": lambda arguments: "",
    "KOREAppleSetZone": lambda arguments: str(arguments[1]),
}

# Each export a step names, called through the binding with the step's arguments.
_CALLS: dict[str, Callable[..., None]] = {
    "KOVAAFPDisconnectQuickSet": _quick_disconnect_set,
    "KOVAAppleSetZoneValue": set_server_zone,
    "KOVAAppleClearZoneValue": clear_server_zone,
    "KOREAppleSetZone": _apple_set_zone,
    "KOVAAFPTimeMachineSet": _time_machine_set,
    "KOVAAFPTimeMachineDel": _time_machine_del,
    "KOVAUISetBonjourSupport": _bonjour_support,
}
