"""The JSON API: one route per change of the settings page, over the binding."""

from typing import Any, Callable, Optional

import kovaafp
from fastapi import APIRouter, Header, Query, Request, Response

from kovaafp_web import event_log, revisions, settings_changes, settings_reads
from kovaafp_web.json_answer import escaped_json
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
) -> Response:
    """The settings document right after call, with its ETag, for the routes that answer with it alone."""
    _, document = await settings_changes.change(export, field, _if_matching(if_match, call))
    return document_answer(document, document)


def document_answer(body: Any, document: Document) -> Response:
    """body, tagged as the document it shows: a client learns its revision without a GET."""
    return Response(escaped_json(body), media_type="application/json",
                    headers={"ETag": revisions.document_tag(document)})


def _if_matching(if_match: Optional[str], call: Callable[[], Any]) -> Callable[[], Any]:
    """call, made only when the settings are at the revision of If-Match, in the same turn."""

    def checked_call() -> Any:
        revisions.require_match(if_match)
        return call()

    return checked_call


@router.get("/afp", response_model=SettingsDocument, responses={
    503: {"description": "the settings were not read in time, or a lock was held: see Retry-After"}})
async def read_settings(request: Request) -> Response:
    # Answered as it is: checking the binding's own document against the
    # model costs more than reading it (the model is for the OpenAPI document).
    # Most of these requests are answered by settings_answer before routing;
    # this route documents them and answers a failed read.
    failure = getattr(request.state, settings_reads.READ_FAILURE, None)
    if failure is not None:
        raise failure
    read = await settings_reads.settings_read()
    headers = {} if read.tag is None else {"ETag": read.tag}
    return Response(read.body, media_type="application/json", headers=headers)


@router.put("/afp/quick-disconnect", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_quick_disconnect(
    change: QuickDisconnectChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after("KOVAAFPDisconnectQuickSet", "on",
                                 lambda: kovaafp.set_quick_disconnect(change.on), if_match)


@router.put("/afp/appletalk", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_appletalk(
    change: AppleTalkChange, if_match: Optional[str] = IfMatch
) -> Response:
    return await _document_after("KOREAppleSetZone", "zone",
                                 lambda: kovaafp.set_appletalk(change.enabled, change.zone), if_match)


@router.put("/afp/server-zone", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_server_zone(
    change: ServerZoneChange, if_match: Optional[str] = IfMatch
) -> Response:
    if change.zone == "":
        return await _document_after("KOVAAppleClearZoneValue", "zone", kovaafp.clear_server_zone, if_match)
    return await _document_after("KOVAAppleSetZoneValue", "zone",
                                 lambda: kovaafp.set_server_zone(change.zone), if_match)


@router.put("/afp/time-machine", response_model=SettingsDocument, responses=revisions.STALE_ANSWER)
async def change_time_machine(
    change: TimeMachineChange, if_match: Optional[str] = IfMatch
) -> Response:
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
) -> Response:
    return await _document_after("KOVAUISetAFP", "time_machine_share",
                                 lambda: kovaafp.apply_afp_page(apply.time_machine_share), if_match)


@router.put("/bonjour", response_model=BonjourAnswer, responses=revisions.STALE_ANSWER)
async def change_bonjour(
    change: BonjourChange, if_match: Optional[str] = IfMatch
) -> Response:
    changed, document = await settings_changes.change(
        "KOVAUISetBonjourSupport", "enabled",
        _if_matching(if_match, lambda: kovaafp.set_bonjour(change.enabled))
    )
    return document_answer({**document, "changed": changed}, document)


@router.get("/events", response_model=EventList)
def read_events(
    limit: int = Query(DEFAULT_EVENT_COUNT, ge=1, le=MAX_EVENT_COUNT)
) -> dict[str, Any]:
    root = kovaafp.sandbox_root()
    return {"events": event_log.read_events("" if root is None else str(root), limit)}
