# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The JSON API: one route per change of the settings page, over the binding."""

from typing import Any, Callable, Optional

import kovaafp
from fastapi import APIRouter, Header, Query, Response

from kovaafp_web import revisions, settings_changes, settings_reads
from kovaafp_web.models import (
    AfpPageApply,
    AppleTalkChange,
    BonjourAnswer,
    BonjourChange,
    EventList,
    FailureAnswer,
    QuickDisconnectChange,
    ServerZoneChange,
    SettingsDocument,
    TimeMachineChange,
)

DEFAULT_EVENT_COUNT = 50
MAX_EVENT_COUNT = 1000

router = APIRouter(
    prefix="/api/v1",
    responses={401: {"description": "missing or wrong token"}, 409: {"model": FailureAnswer}},
)
Document = kovaafp.SettingsDocument
# Optional on these writes: without it a write is made whatever the revision.
IfMatch = Header(None, description="the revision (ETag) the change is based on")


async def _document_after(
    export: str, field: str, call: Callable[[], object], if_match: Optional[str]
) -> Document:
    """The settings document right after call, for the routes that answer with it alone."""
    _, document = await settings_changes.change(export, field, _if_matching(if_match, call))
    return document


def _if_matching(if_match: Optional[str], call: Callable[[], Any]) -> Callable[[], Any]:
    """call, made only when the settings are at the revision of If-Match, in the same turn."""

    def checked_call() -> Any:
        revisions.require_match(if_match)
        return call()

    return checked_call


@router.get("/afp", response_model=SettingsDocument)
async def read_settings() -> Response:
    # Answered as it is: checking the binding's own document against the
    # model costs more than reading it (the model is for the OpenAPI document).
    # Most of these requests are answered by settings_answer before routing;
    # this route documents them and answers a failed read.
    read = await settings_reads.settings_read()
    return Response(read.body, media_type="application/json",
                    headers={"ETag": revisions.entity_tag(read.revision)})


@router.put("/afp/quick-disconnect", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_quick_disconnect(
    change: QuickDisconnectChange, if_match: Optional[str] = IfMatch
) -> Document:
    return await _document_after("KOVAAFPDisconnectQuickSet", "on",
                                 lambda: kovaafp.set_quick_disconnect(change.on), if_match)


@router.put("/afp/appletalk", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_appletalk(
    change: AppleTalkChange, if_match: Optional[str] = IfMatch
) -> Document:
    return await _document_after("KOREAppleSetZone", "zone",
                                 lambda: kovaafp.set_appletalk(change.enabled, change.zone), if_match)


@router.put("/afp/server-zone", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_server_zone(
    change: ServerZoneChange, if_match: Optional[str] = IfMatch
) -> Document:
    if change.zone == "":
        return await _document_after("KOVAAppleClearZoneValue", "zone", kovaafp.clear_server_zone, if_match)
    return await _document_after("KOVAAppleSetZoneValue", "zone",
                                 lambda: kovaafp.set_server_zone(change.zone), if_match)


@router.put("/afp/time-machine", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_time_machine(
    change: TimeMachineChange, if_match: Optional[str] = IfMatch
) -> Document:
    share = change.share
    if share is None:
        return await _document_after("KOVAAFPTimeMachineDel", "share",
                                     _delete_current_time_machine_share, if_match)
    new_share: str = share
    return await _document_after("KOVAAFPTimeMachineSet", "share",
                                 lambda: kovaafp.set_time_machine_share(new_share), if_match)


def _delete_current_time_machine_share() -> None:
    current = kovaafp.time_machine_share()
    if current is not None:
        kovaafp.delete_time_machine_share(current)


@router.post("/afp/apply", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def apply_afp_page(
    apply: AfpPageApply, if_match: Optional[str] = IfMatch
) -> Document:
    return await _document_after("KOVAUISetAFP", "time_machine_share",
                                 lambda: kovaafp.apply_afp_page(apply.time_machine_share), if_match)


@router.put("/bonjour", response_model=BonjourAnswer, responses=revisions.STALE_ANSWER)
async def change_bonjour(
    change: BonjourChange, if_match: Optional[str] = IfMatch
) -> dict[str, Any]:
    changed, document = await settings_changes.change(
        "KOVAUISetBonjourSupport", "enabled",
        _if_matching(if_match, lambda: kovaafp.set_bonjour(change.enabled))
    )
    return {**document, "changed": changed}


@router.get("/events", response_model=EventList)
def read_events(
    limit: int = Query(DEFAULT_EVENT_COUNT, ge=1, le=MAX_EVENT_COUNT)
) -> dict[str, Any]:
    return {"events": kovaafp.events(limit)}
