# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""GET /api/v1/events: the event log, newest first, as the helper reads it."""

from typing import Any

from fastapi import APIRouter, Query, Request

from kovaafp_web.helper_client import HelperClient
from kovaafp_web.models import EventList
from kovaafp_web.routers.settings import read_request

DEFAULT_EVENT_COUNT = 50
MAX_EVENT_COUNT = 1000

router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


@router.get("/events", response_model=EventList)
async def read_events(
    request: Request, limit: int = Query(DEFAULT_EVENT_COUNT, ge=1, le=MAX_EVENT_COUNT)
) -> dict[str, Any]:
    helper: HelperClient = request.app.state.helper
    return await read_request(helper, "events", limit=limit)
