# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The changes: one route per change of the settings page, and PATCH of a desired document.

Each is made by the helper, in its turn, under the settings lock. The single
changes take If-Match as they like (without it a write is made whatever the
revision); PATCH needs it, and applies the plan of the desired document only
while the settings are at its revision, checked in the same turn.
"""

from typing import Any, Optional

from fastapi import APIRouter, Header, Request, Response
from fastapi.responses import JSONResponse

from kovaafp_web import revisions, settings_changes
from kovaafp_web.helper_client import HelperClient
from kovaafp_web.json_answer import EscapedJSONResponse, escaped_json
from kovaafp_web.models import (
    AfpPageApply,
    AppleTalkChange,
    BonjourAnswer,
    BonjourChange,
    FailureAnswer,
    QuickDisconnectChange,
    ServerZoneChange,
    SettingsDocument,
    TimeMachineChange,
)
from kovaafp_web.models import AppliedAnswer, DesiredSettings, PartialApplyAnswer

router = APIRouter(
    prefix="/api/v1",
    responses={401: {"description": "missing or wrong token"}, 409: {"model": FailureAnswer}},
)
# Optional on these writes: without it a write is made whatever the revision.
IfMatch = Header(None, description="the revision (ETag) the change is based on")


async def _document_after(request: Request, op: str, if_match: Optional[str], **values: Any) -> Response:
    """The settings document right after the change op, with its ETag; with "changed" for Bonjour."""
    helper: HelperClient = request.app.state.helper
    expected = {} if if_match is None else {"expect_revisions": revisions.expected_revisions(if_match)}
    result = await settings_changes.change(helper, op, **values, **expected)
    document = result["document"]
    body = {**document, "changed": result["changed"]} if "changed" in result else document
    return Response(escaped_json(body), media_type="application/json",
                    headers={"ETag": revisions.document_tag(document, result["revision"])})


@router.put("/afp/quick-disconnect", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_quick_disconnect(
    request: Request, change: QuickDisconnectChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "set_quick_disconnect", if_match, on=change.on)


@router.put("/afp/appletalk", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_appletalk(
    request: Request, change: AppleTalkChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "set_appletalk", if_match, enabled=change.enabled, zone=change.zone)


@router.put("/afp/server-zone", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_server_zone(
    request: Request, change: ServerZoneChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "set_server_zone", if_match, zone=change.zone)


@router.put("/afp/time-machine", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_time_machine(
    request: Request, change: TimeMachineChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "set_time_machine_share", if_match, share=change.share)


@router.post("/afp/apply", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def apply_afp_page(
    request: Request, apply: AfpPageApply, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "apply_afp_page", if_match,
                                 time_machine_share=apply.time_machine_share)


@router.put("/bonjour", response_model=BonjourAnswer, responses=revisions.STALE_ANSWER)
async def change_bonjour(
    request: Request, change: BonjourChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after(request, "set_bonjour", if_match, enabled=change.enabled)


@router.patch("/afp", response_model=AppliedAnswer, responses={
    409: {"model": PartialApplyAnswer, "description": "a step failed: the steps before it were "
                                                      "done, and it may be partly done"},
    **revisions.STALE_ANSWER,
    428: {"description": "no If-Match"},
})
async def apply_change(
    request: Request,
    desired: DesiredSettings,
    if_match: Optional[str] = Header(None, description="the revision the change is based on"),
) -> JSONResponse:
    if if_match is None:
        return EscapedJSONResponse(
            {"detail": "If-Match is required: the revision (ETag) the change is based on"},
            status_code=428)
    helper: HelperClient = request.app.state.helper
    # A refused value is told before a stale revision: the helper checks the values first.
    applied = await settings_changes.change(helper, "apply", desired=desired.wanted(),
                                            expect_revisions=revisions.expected_revisions(if_match))
    return revisions.revised(applied["document"], applied["revision"], done=applied["done"])
