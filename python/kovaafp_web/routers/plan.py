# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""POST /api/v1/afp/plan: what a change will do; the helper calls nothing that writes."""

from typing import Any

from fastapi import APIRouter, Request, Response

from kovaafp_web import revisions
from kovaafp_web.helper_client import HelperClient
from kovaafp_web.models import DesiredSettings, PlanAnswer
from kovaafp_web.routers.settings import read_request

router = APIRouter(prefix="/api/v1", responses={401: {"description": "missing or wrong token"}})


@router.post("/afp/plan", response_model=PlanAnswer)
async def plan_change(request: Request, desired: DesiredSettings, response: Response) -> dict[str, Any]:
    helper: HelperClient = request.app.state.helper
    plan: dict[str, Any] = (await read_request(helper, "plan", desired=desired.wanted()))["plan"]
    # The document the plan starts from, tagged as GET tags it.
    response.headers["ETag"] = revisions.document_tag(plan["before"], plan["base"])
    return plan
