# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings operations, over the binding: each takes the request's arguments, returns its result.

They run in a worker thread (the library's calls block). A desired document
meets the binding's value rules in the planner before anything is called; the
helper plans every change itself on the settings as they are, so no peer ever
names an export or its arguments. Failures become ProtocolError of the kinds
docs/helper.md lists.
"""

import time
from dataclasses import dataclass
from typing import Any, Callable, Optional, TypeVar, cast

import kovaafp
from kovaafp_helper.http_status import TRY_AGAIN_LATER, status_of

from kovaafp_helper.protocol import ANY_REVISION, ProtocolError, RequestId

Result = TypeVar("Result")

# What PartialApply.as_json() tells of the failed call itself, which goes under "error".
_CALL_PARTS = ("message", "function", "result", "last_error")

# The web API's statuses of a failed call, as the helper's kinds.
_KIND_OF_STATUS = {409: "failed", 500: "fault", 503: "busy"}


def document() -> dict[str, Any]:
    """The settings and their revision. When a part cannot be read, the rest, with
    that part null and named under "unreadable", and no revision: no change can
    be based on it. kovaafp.Error when no part can be read, and for a lock not
    had in time (reading again would wait for it a second time)."""
    try:
        current = kovaafp.settings_document()
    except kovaafp.Error as failure:
        if status_of(failure.last_error) == TRY_AGAIN_LATER:
            raise
        parts, unreadable = kovaafp.settings_document_in_parts()
        if unreadable:
            return {"revision": None, "document": {**parts, "unreadable": unreadable}}
        current = cast(kovaafp.SettingsDocument, parts)  # the failure has gone by meanwhile
    return {"revision": kovaafp.revision(current), "document": current}


def watch_event(current: dict[str, Any]) -> dict[str, Any]:
    """The watch's event for a document() result: a document with a part that
    cannot be read is a failure, naming the first part's call and every part."""
    unreadable = current["document"].get("unreadable")
    if not unreadable:
        return {"event": "settings", "data": current}
    first = unreadable[0]
    error = {key: first[key] for key in ("function", "result", "last_error", "message")}
    return {"event": "failure", "data": {"error": error, "unreadable": unreadable}}


def plan(desired: Any) -> dict[str, Any]:
    # Given the settings, the planner calls nothing: it only compares.
    return {"plan": kovaafp.plan(desired, kovaafp.settings_document()).as_json()}


def apply(desired: Any, expect_revisions: tuple[str, ...]) -> dict[str, Any]:
    """Plans on the settings read under the lock and applies only at one of expect_revisions."""
    # A refused value is told before a stale revision, and before the lock is taken.
    return kovaafp.apply_desired(desired, revision_matches=lambda revision: _matches(
        expect_revisions, revision)).as_json()


def _matches(expect_revisions: Optional[tuple[str, ...]], revision: str) -> bool:
    return expect_revisions is None or ANY_REVISION in expect_revisions or revision in expect_revisions


@dataclass(frozen=True)
class SingleChange:
    """One of the settings page's changes: the export it makes, the field that names its value."""

    export: Callable[[dict[str, Any]], str]
    field: str
    call: Callable[[dict[str, Any]], Any]
    check: Optional[Callable[[dict[str, Any]], None]] = None


def _delete_current_time_machine_share() -> None:
    current = kovaafp.time_machine_share()
    if current is not None:
        kovaafp.delete_time_machine_share(current)


def _set_server_zone(values: dict[str, Any]) -> None:
    if values["zone"] == "":
        kovaafp.clear_server_zone()
    else:
        kovaafp.set_server_zone(values["zone"])


def _set_time_machine_share(values: dict[str, Any]) -> None:
    if values["share"] is None:
        _delete_current_time_machine_share()
    else:
        kovaafp.set_time_machine_share(values["share"])


SINGLE_CHANGES: dict[str, SingleChange] = {
    "set_quick_disconnect": SingleChange(
        lambda _: "KOVAAFPDisconnectQuickSet", "on",
        lambda values: kovaafp.set_quick_disconnect(values["on"])),
    "set_appletalk": SingleChange(
        lambda _: "KOREAppleSetZone", "zone",
        lambda values: kovaafp.set_appletalk(values["enabled"], values["zone"]),
        lambda values: kovaafp.check_server_line_room(values["zone"])),
    "set_server_zone": SingleChange(
        lambda values: "KOVAAppleClearZoneValue" if values["zone"] == "" else "KOVAAppleSetZoneValue",
        "zone", _set_server_zone,
        lambda values: kovaafp.check_server_line_room(values["zone"])),
    "set_time_machine_share": SingleChange(
        lambda values: "KOVAAFPTimeMachineDel" if values["share"] is None else "KOVAAFPTimeMachineSet",
        "share", _set_time_machine_share),
    "apply_afp_page": SingleChange(
        lambda _: "KOVAUISetAFP", "time_machine_share",
        lambda values: kovaafp.apply_afp_page(values["time_machine_share"])),
    "set_bonjour": SingleChange(
        lambda _: "KOVAUISetBonjourSupport", "enabled",
        lambda values: kovaafp.set_bonjour(values["enabled"])),
}


def single_change(op: str, values: dict[str, Any], expect_revisions: Optional[tuple[str, ...]],
                  request_id: RequestId) -> dict[str, Any]:
    """One change under the settings lock, made only at one of expect_revisions (any when None),
    and the document it left, read under the same lock."""
    change = SINGLE_CHANGES[op]
    try:
        if change.check is not None:
            change.check(values)  # before the lock: a refused value touches no file
        with kovaafp.settings_lock(time.monotonic() + kovaafp.LOCK_WAIT_SECONDS):
            if expect_revisions is not None:
                _require_revision(expect_revisions)
            result = change.call(values)
            after = kovaafp.settings_document()
    except kovaafp.Refusal as refusal:
        # Named by the request's own field and the export not called, as the web answers it.
        raise ProtocolError("refused", str(refusal), request_id, field=change.field,
                            reason=refusal.reason, export=change.export(values)) from None
    answer = {"document": after, "revision": kovaafp.revision(after)}
    if op == "set_bonjour":
        answer["changed"] = result
    return answer


def _require_revision(expect_revisions: tuple[str, ...]) -> None:
    current = kovaafp.settings_document()
    current_revision = kovaafp.revision(current)
    if not _matches(expect_revisions, current_revision):
        raise kovaafp.Conflict(current, current_revision, f"the settings are at revision {current_revision}, "
                               f"not one of {', '.join(expect_revisions) or 'none'}")


def events(limit: int) -> dict[str, Any]:
    return {"events": kovaafp.events(limit)}


def answered(request_id: RequestId, operation: Callable[[], Result]) -> Result:
    """operation's result, or the ProtocolError its failure is told as."""
    try:
        return operation()
    except kovaafp.Refusal as refusal:
        raise ProtocolError("refused", str(refusal), request_id,
                            field=refusal.field, reason=refusal.reason) from None
    except kovaafp.SettingsBusy as busy:
        # Another writer holds the lock: no export failed, so no call to tell.
        raise ProtocolError("busy", str(busy), request_id) from None
    except kovaafp.Conflict as conflict:
        raise ProtocolError("conflict", str(conflict), request_id,
                            document=conflict.document, revision=conflict.revision) from None
    except kovaafp.PartialApply as partial:
        # The steps as the binding tells them (done, failed, partly done with its changes,
        # the daemons that do not run, the start script's log, not done), as the web's 409.
        told = {part: value for part, value in partial.as_json().items() if part not in _CALL_PARTS}
        document_after = partial.document
        raise ProtocolError(
            "partial", str(partial), request_id,
            error=failed_call(partial),
            **told,
            revision=None if document_after is None else kovaafp.revision(document_after)) from None
    except kovaafp.Error as failure:
        kind = _KIND_OF_STATUS.get(status_of(failure.last_error), "failed")
        raise ProtocolError(kind, str(failure), request_id, error=failed_call(failure)) from None


def failed_call(failure: kovaafp.Error) -> dict[str, Any]:
    """A failed call as the web API tells it."""
    return {"function": failure.function, "result": failure.result,
            "last_error": failure.last_error, "message": str(failure)}
