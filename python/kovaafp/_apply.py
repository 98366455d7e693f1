# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Running a plan: only on the settings it was made from, and telling exactly how far it got."""

from __future__ import annotations

import copy
import os
import time
from collections.abc import Callable, Mapping
from dataclasses import dataclass
from typing import Any, TypedDict

from . import platform
from ._desired import DesiredDocument
from ._document import AFPD, ATALKD, DaemonsDocument, SettingsDocument, daemons_document, settings_document
from ._errors import Error
from ._plan import APPLETALK_START_SCRIPT, Plan, Step, desired_values, plan_values
from ._revision import revision
from ._sandbox import sandbox_folder
from ._settings_lock import LOCK_WAIT_SECONDS, settings_lock

# How long the daemons that a step ends or starts get to run as the stored switch calls for:
# one budget for an apply. The sandbox's start script returns once they run.
DAEMON_START_SECONDS = 5.0
_DAEMON_POLL_SECONDS = 0.02
# The start script's log in a sandbox, and how much of what one step appends is kept.
_SANDBOX_LOG = "var/log/rc.atalk.log"
_LOG_MOST_BYTES = 16384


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


class Change(TypedDict):
    """One field of the document as a read before and after a step found it."""

    field: str
    before: Any
    after: Any


class DaemonsNotRunning(Exception):
    """A step that ends or starts daemons returned, but they are not as the stored switch calls for.

    not_running: the daemons that should run and do not; still_running: those
    that should have ended and run.
    """

    def __init__(self, not_running: tuple[str, ...], still_running: tuple[str, ...]) -> None:
        words = [f"{name} does not run" for name in not_running]
        words += [f"{name} still runs" for name in still_running]
        super().__init__(", ".join(words) + f" {DAEMON_START_SECONDS:g} s after the step")
        self.not_running = not_running
        self.still_running = still_running

    def __reduce__(self) -> Any:
        return (DaemonsNotRunning, (self.not_running, self.still_running))


class PartialApply(Error):
    """A step of a plan failed: the steps before it stay done, nothing is undone.

    failed: the step that failed (its call failed or stored nothing, or the
    daemons it ends or starts did not come up as the stored switch calls for);
    done, not_done: the steps before and after it; document: the settings read
    afterwards (None when that read failed too); cause: the exception of the
    failed step (DaemonsNotRunning when the call itself returned; Conflict when
    the read after a Time Machine call shows that it stored nothing). changed:
    the fields the failed step changed, from a read before and after it;
    partly_done: whether it changed anything. not_running: the daemons the
    stored switch calls for that do not run. log: what the start script logged
    during the step, where the platform keeps its log, else None. function,
    result and last_error are those of cause when it is an Error.
    """

    def __init__(
        self,
        failed: Step,
        done: tuple[Step, ...],
        not_done: tuple[Step, ...],
        document: SettingsDocument | None,
        cause: Exception,
        changed: tuple[Change, ...] = (),
        not_running: tuple[str, ...] = (),
        log: str | None = None,
    ) -> None:
        if isinstance(cause, Error) and not isinstance(cause, Conflict):
            super().__init__(cause.function, cause.result, cause.last_error)
        else:
            # The call returned 0: it stored nothing because its setting changed meanwhile,
            # or the daemons it started did not stay up.
            super().__init__(failed.export, 0, None)
        self.failed = failed
        self.done = done
        self.not_done = not_done
        self.document = document
        self.cause = cause
        self.changed = changed
        self.partly_done = bool(changed)
        self.not_running = not_running
        self.log = log
        self.args = (self._sentence(),)

    def _sentence(self) -> str:
        total = len(self.done) + 1 + len(self.not_done)
        sentence = f"{self.failed.export} failed after {len(self.done)} of {total} steps: {self.cause}"
        if self.not_running and not isinstance(self.cause, DaemonsNotRunning):
            sentence += "; " + ", ".join(f"{name} does not run" for name in self.not_running)
        if self.changed:
            sentence += "; the step was partly done: " + ", ".join(change["field"] for change in self.changed)
            sentence += " changed"
        return sentence

    def __reduce__(self) -> Any:
        return (
            PartialApply,
            (self.failed, self.done, self.not_done, self.document, self.cause, self.changed, self.not_running,
             self.log),
        )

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
            "changed": [dict(change) for change in self.changed],
            "partly_done": self.partly_done,
            "not_running": list(self.not_running),
            "log": self.log,
        }


def apply(plan: Plan, *, expect_revision: str | None = None) -> Applied:
    """Runs the steps of plan in order, on the settings of expect_revision (plan.base when None).

    Everything runs under the settings lock (SettingsBusy when another writer
    holds it for LOCK_WAIT_SECONDS). The settings are read first; a revision
    other than expect_revision, or than plan.base (the steps were made for
    those), raises Conflict with them and nothing is called. A zone the server
    line has no room for now raises Refusal, with nothing called. After a step
    that ends or starts daemons, apply waits (DAEMON_START_SECONDS in all, for
    the whole apply) until those that the stored switch calls for run. A failed
    step raises PartialApply; nothing is undone.
    """
    expected = plan.base if expect_revision is None else expect_revision
    with settings_lock(time.monotonic() + LOCK_WAIT_SECONDS):
        current = _settings_if(
            lambda current_revision: current_revision == expected and current_revision == plan.base,
            f"{expected} (the plan was made on {plan.base})",
        )
        return _run_plan(plan, current)


def apply_desired(desired: DesiredDocument, *, revision_matches: Callable[[str], bool]) -> Applied:
    """Plans desired on the settings read under the settings lock, and runs that plan.

    For a caller that has no plan of its own to keep (a web request with its
    If-Match): the read under the lock is the only one before the steps.
    A desired document that breaks the rules raises Refusal before the lock is
    taken. revision_matches(revision) says whether the change may be made on the
    settings read; False raises Conflict with them and nothing is called. Then as
    apply: the server line's room, the steps, the daemons, PartialApply.
    """
    wanted = desired_values(desired)
    with settings_lock(time.monotonic() + LOCK_WAIT_SECONDS):
        current = _settings_if(revision_matches, "the one expected")
        return _run_plan(plan_values(wanted, current), current)


def _settings_if(revision_matches: Callable[[str], bool], expected: str) -> SettingsDocument:
    """The settings read now; Conflict with them when their revision is not the one expected."""
    current = settings_document()
    current_revision = revision(current)
    if not revision_matches(current_revision):
        raise Conflict(current, current_revision, f"the settings are at revision {current_revision}, not {expected}")
    return current


def _run_plan(plan: Plan, current: SettingsDocument) -> Applied:
    """The steps of plan on current, the settings read under the lock for the revision check."""
    for step in plan.steps:
        step.call.check_first()
    if not plan.steps:
        # Nothing was called under the lock: the read taken for the check is the answer.
        return Applied((), current, revision(current))
    after = _run_steps(plan.steps, current)
    return Applied(plan.steps, after, None if after is None else revision(after))


def _run_steps(steps: tuple[Step, ...], before: SettingsDocument | None) -> SettingsDocument | None:
    """Runs each step, reading the document after it; the read after the last is returned.

    That read is the only one after a call: it tells what the step changed, and
    whether a call that answers the same either way stored anything.
    """
    daemon_wait = _DaemonWait()
    for index, step in enumerate(steps):
        log = _StartScriptLog(step)
        failure: Exception | None = None
        try:
            step.call.run()
            if _ends_daemons(step):
                failure = daemon_wait.until_called_for()
        except Exception as cause:
            failure = cause
        after, read_failure = _read_after()
        if failure is None and step.call.told_by_read_after:
            failure = read_failure if after is None else _not_stored(step, after)
        if failure is not None:
            raise PartialApply(
                step,
                steps[:index],
                steps[index + 1 :],
                after,
                failure,
                _changes(before, after),
                _not_running(after) if _ends_daemons(step) else (),
                log.written(),
            ) from failure
        before = after
    return before


def _ends_daemons(step: Step) -> bool:
    return AFPD in step.ends or ATALKD in step.ends


class _DaemonWait:
    """Waits until the daemons are as the stored switch calls for; one deadline for an apply,
    counted from its first wait."""

    def __init__(self) -> None:
        self._deadline: float | None = None

    def until_called_for(self) -> DaemonsNotRunning | None:
        if self._deadline is None:
            self._deadline = time.monotonic() + DAEMON_START_SECONDS
        while True:
            not_running, still_running = _daemons_off_switch(platform.appletalk_enabled(), daemons_document())
            if not not_running and not still_running:
                return None
            if time.monotonic() >= self._deadline:
                return DaemonsNotRunning(not_running, still_running)
            time.sleep(_DAEMON_POLL_SECONDS)


def _daemons_off_switch(enabled: bool, daemons: DaemonsDocument) -> tuple[tuple[str, ...], tuple[str, ...]]:
    """The daemons that should run and do not, and those that should not and do: afpd always
    runs, atalkd exactly when AppleTalk is on. A daemon the platform cannot see counts as right."""
    wanted = {AFPD: True, ATALKD: enabled}
    seen = {AFPD: daemons["afpd"], ATALKD: daemons["atalkd"]}
    not_running = tuple(name for name, runs in wanted.items() if runs and seen[name] is False)
    still_running = tuple(name for name, runs in wanted.items() if not runs and seen[name] is True)
    return not_running, still_running


def _not_running(document: SettingsDocument | None) -> tuple[str, ...]:
    if document is None:
        return ()
    return _daemons_off_switch(document["appletalk"]["enabled"], document["daemons"])[0]


def _changes(before: SettingsDocument | None, after: SettingsDocument | None) -> tuple[Change, ...]:
    """The document's fields (dotted, a list counted as one) that differ between two reads."""
    if before is None or after is None:
        return ()
    old, new = _fields(before), _fields(after)
    return tuple(
        Change(field=field, before=old.get(field), after=new.get(field))
        for field in sorted(old.keys() | new.keys())
        if old.get(field) != new.get(field)
    )


def _fields(document: Mapping[str, Any], prefix: str = "") -> dict[str, Any]:
    fields: dict[str, Any] = {}
    for name, value in document.items():
        if isinstance(value, Mapping):
            fields.update(_fields(value, f"{prefix}{name}."))
        else:
            fields[f"{prefix}{name}"] = copy.deepcopy(value)
    return fields


class _StartScriptLog:
    """What the start script appends to its log during a step that runs it, where a log is kept:
    the sandbox's var/log/rc.atalk.log. The platform's own start script keeps none we know of."""

    def __init__(self, step: Step) -> None:
        root = sandbox_folder()
        self._path = None if root is None or APPLETALK_START_SCRIPT not in step.starts else os.path.join(root, _SANDBOX_LOG)
        self._offset = self._size()

    def _size(self) -> int:
        try:
            return 0 if self._path is None else os.stat(self._path).st_size
        except FileNotFoundError:
            return 0

    def written(self) -> str | None:
        if self._path is None:
            return None
        try:
            with open(self._path, "rb") as log:
                log.seek(self._offset)
                text = log.read(_LOG_MOST_BYTES)
        except FileNotFoundError:
            return None
        return text.decode("utf-8", errors="replace")


def _read_after() -> tuple[SettingsDocument | None, Error | None]:
    """The document read after a step, or the failure of that read."""
    try:
        return settings_document(), None
    except Error as failure:
        return None, failure


def _not_stored(step: Step, after: SettingsDocument) -> Conflict | None:
    """A Conflict when the read after the step shows that its call stored nothing: the setting
    it was to change had changed meanwhile."""
    reason = step.call.not_stored(after)
    return None if reason is None else Conflict(after, revision(after), reason)
