"""The JSON API: one route per change of the settings page, over the binding."""

from typing import Any, Callable

import kovaafp
from fastapi import APIRouter, Query, Response

from kovaafp_web import event_log, settings_changes, settings_reads
from kovaafp_web.json_answer import EscapedJSONResponse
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


async def _document_after(export: str, call: Callable[[], object]) -> Document:
    """The settings document right after call, for the routes that answer with it alone."""
    _, document = await settings_changes.change(export, call)
    return document


@router.get("/afp", response_model=SettingsDocument)
async def read_settings() -> Response:
    # Answered as it is: checking the binding's own document against the
    # model costs more than reading it (the model is for the OpenAPI document).
    return EscapedJSONResponse(await settings_reads.settings_document())


@router.put("/afp/quick-disconnect", response_model=SettingsDocument)
async def change_quick_disconnect(change: QuickDisconnectChange) -> Document:
    return await _document_after("KOVAAFPDisconnectQuickSet",
                                 lambda: kovaafp.set_quick_disconnect(change.on))


@router.put("/afp/appletalk", response_model=SettingsDocument)
async def change_appletalk(change: AppleTalkChange) -> Document:
    return await _document_after("KOREAppleSetZone",
                                 lambda: kovaafp.set_appletalk(change.enabled, change.zone))


@router.put("/afp/server-zone", response_model=SettingsDocument)
async def change_server_zone(change: ServerZoneChange) -> Document:
    if change.zone == "":
        return await _document_after("KOVAAppleClearZoneValue", kovaafp.clear_server_zone)
    return await _document_after("KOVAAppleSetZoneValue",
                                 lambda: kovaafp.set_server_zone(change.zone))


@router.put("/afp/time-machine", response_model=SettingsDocument)
async def change_time_machine(change: TimeMachineChange) -> Document:
    share = change.share
    if share is None:
        return await _document_after("KOVAAFPTimeMachineDel", _delete_current_time_machine_share)
    new_share: str = share
    return await _document_after("KOVAAFPTimeMachineSet",
                                 lambda: kovaafp.set_time_machine_share(new_share))


def _delete_current_time_machine_share() -> None:
    current = kovaafp.time_machine_share()
    if current is not None:
        kovaafp.delete_time_machine_share(current)


@router.post("/afp/apply", response_model=SettingsDocument)
async def apply_afp_page(apply: AfpPageApply) -> Document:
    return await _document_after("KOVAUISetAFP",
                                 lambda: kovaafp.apply_afp_page(apply.time_machine_share))


@router.put("/bonjour", response_model=BonjourAnswer)
async def change_bonjour(change: BonjourChange) -> dict[str, Any]:
    changed, document = await settings_changes.change(
        "KOVAUISetBonjourSupport", lambda: kovaafp.set_bonjour(change.enabled)
    )
    return {**document, "changed": changed}


@router.get("/events", response_model=EventList)
def read_events(
    limit: int = Query(DEFAULT_EVENT_COUNT, ge=1, le=MAX_EVENT_COUNT)
) -> dict[str, Any]:
    root = kovaafp.sandbox_root()
    return {"events": event_log.read_events("" if root is None else str(root), limit)}
