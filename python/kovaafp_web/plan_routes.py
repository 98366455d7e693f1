# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The planner's routes: what a change will do, the change itself against a revision, and the watch.

POST /api/v1/afp/plan answers the plan and calls nothing that writes.
PATCH /api/v1/afp applies the plan of a desired document, only while the
settings are at the revision of If-Match; the check and the apply are one
serialized write, and the planner's apply checks once more right before its
first step, so that a writer outside this server is caught too.
GET /api/v1/afp/watch is a stream of server-sent events with the settings.
"""

import json
from typing import Any, Optional

import kovaafp
from fastapi import APIRouter, FastAPI, Header, Request, Response
from fastapi.responses import JSONResponse, StreamingResponse

from kovaafp_web import revisions, settings_changes, settings_reads
from kovaafp_web.json_answer import EscapedJSONResponse
from kovaafp_web.models import (
    AppliedAnswer,
    DesiredSettings,
    PartialApplyAnswer,
    PlanAnswer,
)
from kovaafp_helper.settings_watch import SettingsWatch

router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


def install(app: FastAPI) -> None:
    """The routes, the answers to a stale revision and to a half-done apply, and the watch."""
    app.include_router(router)
    app.add_exception_handler(kovaafp.Conflict, revisions.answer_conflict)
    app.add_exception_handler(kovaafp.PartialApply, _answer_partial_apply)
    app.state.settings_watch = SettingsWatch(kovaafp.settings_file_paths, _settings_message)


def end_watch_streams(app: FastAPI) -> None:
    """Ends the open event streams, which would otherwise hold a shutdown forever."""
    app.state.settings_watch.end()


@router.post("/afp/plan", response_model=PlanAnswer)
async def plan_change(desired: DesiredSettings, response: Response) -> dict[str, Any]:
    # Given the settings, the planner calls nothing: it only compares.
    before = await settings_reads.settings_document()
    plan = kovaafp.plan(desired.wanted(), before)
    response.headers["ETag"] = revisions.document_tag(before)  # the document the plan starts from
    return plan.as_json()


@router.patch("/afp", response_model=AppliedAnswer, responses={
    409: {"model": PartialApplyAnswer, "description": "a step failed: the steps before it were "
                                                      "done, and it may be partly done"},
    **revisions.STALE_ANSWER,
    428: {"description": "no If-Match"},
})
async def apply_change(
    desired: DesiredSettings,
    if_match: Optional[str] = Header(None, description="the revision the change is based on"),
) -> JSONResponse:
    if if_match is None:
        return EscapedJSONResponse(
            {"detail": "If-Match is required: the revision (ETag) the change is based on"},
            status_code=428)
    wanted = desired.wanted()
    given: str = if_match
    applied = await settings_changes.serialized(lambda: _plan_and_apply(wanted, given))
    return revisions.revised(applied.document, done=[step.as_json() for step in applied.steps])


def _plan_and_apply(wanted: kovaafp.DesiredDocument, if_match: str) -> kovaafp.Applied:
    """Plans on the settings read under the lock; applies only when they are at the If-Match revision.

    A refused value is told before a stale revision.
    """
    return kovaafp.apply_desired(wanted, revision_matches=lambda revision: revisions.matches(if_match, revision))


async def _answer_partial_apply(_request: Request, failure: Exception) -> JSONResponse:
    """409: a step failed half-way; what was done stands, and the document shows it."""
    assert isinstance(failure, kovaafp.PartialApply)
    told = failure.as_json()
    return revisions.revised(
        failure.document,
        status_code=409,
        error=_failed_call(failure),
        **{part: told[part] for part in PARTIAL_APPLY_PARTS},
    )


# What a 409 of PATCH carries of PartialApply.as_json(), besides the error and the document.
PARTIAL_APPLY_PARTS = ("done", "failed", "partly_done", "changed", "not_running", "log", "not_done")


def _failed_call(failure: kovaafp.Error) -> dict[str, Any]:
    return {"function": failure.function, "result": failure.result,
            "last_error": failure.last_error, "message": str(failure)}


@router.get("/afp/watch", response_class=StreamingResponse, responses={
    200: {"content": {"text/event-stream": {}},
          "description": 'events "settings": {"revision", "document"}, at once and at each change'},
})
async def watch_settings(request: Request) -> StreamingResponse:
    watch: SettingsWatch = request.app.state.settings_watch
    return StreamingResponse(watch.messages(), media_type="text/event-stream",
                             headers={"Cache-Control": "no-store"})


async def _settings_message() -> str:
    """The event for the settings as they are now, or for the failure to read them (with
    the parts that could not be read, when some could)."""
    try:
        read = await settings_reads.settings_read()
    except kovaafp.Error as failure:
        return _event("failure", {"error": _failed_call(failure)})
    unread = read.failure()
    if unread is not None:
        return _event("failure", {"error": _failed_call(unread), "unreadable": read.unreadable})
    document = read.document
    return _event("settings", {"revision": kovaafp.revision(document), "document": document})


def _event(name: str, data: Any) -> str:
    return f"event: {name}\ndata: {json.dumps(data, ensure_ascii=True, separators=(',', ':'))}\n\n"
