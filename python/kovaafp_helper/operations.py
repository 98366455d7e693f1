# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings operations, over the binding: each takes the request's arguments, returns its result.

They run in a worker thread (the library's calls block). A desired document
meets the binding's value rules in the planner before anything is called; the
helper plans every change itself on the settings as they are, so no peer ever
names an export or its arguments. Failures become ProtocolError of the kinds
docs/helper.md lists.
"""

from typing import Any, Callable, TypeVar, cast

import kovaafp
from kovaafp_helper.http_status import TRY_AGAIN_LATER, status_of

from kovaafp_helper.protocol import ProtocolError, RequestId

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


def apply(desired: Any, expect_revision: str) -> dict[str, Any]:
    """Plans on the settings as they are and applies only at expect_revision."""
    # A refused value is told before a stale revision; apply reads the settings
    # once more and raises Conflict unless they are at expect_revision.
    settings_plan = kovaafp.plan(desired, kovaafp.settings_document())
    return kovaafp.apply(settings_plan, expect_revision=expect_revision).as_json()


def events(limit: int) -> dict[str, Any]:
    return {"events": kovaafp.events(limit)}


def answered(request_id: RequestId, operation: Callable[[], Result]) -> Result:
    """operation's result, or the ProtocolError its failure is told as."""
    try:
        return operation()
    except kovaafp.Refusal as refusal:
        raise ProtocolError("refused", str(refusal), request_id,
                            field=refusal.field, reason=refusal.reason) from None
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
