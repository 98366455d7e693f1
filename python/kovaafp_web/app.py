"""The application: the API, the page's files, and the answers to failures."""

import json
from pathlib import Path
from typing import Any

import kovaafp
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse
from fastapi.staticfiles import StaticFiles

from kovaafp_web import api, plan_routes
from kovaafp_web.request_guard import RequestGuard
from kovaafp_web.settings_changes import Busy, InputRefused

PAGE_FOLDER = Path(__file__).resolve().parent / "page"


class EscapedJSONResponse(JSONResponse):
    """JSON with every non-ASCII character escaped.

    Texts from the files keep undecodable bytes as lone surrogates
    (surrogateescape); escaped as \\udcXX they survive the trip to the page and
    back, where encoding them as UTF-8 would fail.
    """

    def render(self, content: Any) -> bytes:
        return json.dumps(content, ensure_ascii=True, separators=(",", ":")).encode("ascii")


def create_app(token: str) -> FastAPI:
    app = FastAPI(
        title="kovaafp-web",
        description="The AFP settings of the machine, over libkovaafp.",
        version="1",
        openapi_url="/api/v1/openapi.json",
        docs_url=None,  # the documentation pages load their scripts from elsewhere
        redoc_url=None,
        default_response_class=EscapedJSONResponse,
    )
    app.include_router(api.router)
    plan_routes.install(app)
    app.add_exception_handler(kovaafp.Error, _failed_call)
    app.add_exception_handler(InputRefused, _refused_input)
    app.add_exception_handler(Busy, _busy)
    app.mount("/", StaticFiles(directory=PAGE_FOLDER, html=True), name="page")
    app.add_middleware(RequestGuard, token=token)
    return app


async def _failed_call(_request: Request, failure: Exception) -> JSONResponse:
    assert isinstance(failure, kovaafp.Error)
    error = {
        "function": failure.function,
        "result": failure.result,
        "last_error": failure.last_error,
        "message": str(failure),
    }
    return EscapedJSONResponse({"error": error}, status_code=409)


async def _refused_input(_request: Request, refusal: Exception) -> JSONResponse:
    """The shape of FastAPI's own validation answer, naming the export not called."""
    assert isinstance(refusal, InputRefused)
    detail = {
        "loc": ["body", refusal.field],
        "msg": f"{refusal} (refused before {refusal.export} was called)",
        "type": "value_error",
    }
    return EscapedJSONResponse({"detail": [detail]}, status_code=422)


async def _busy(_request: Request, busy: Exception) -> JSONResponse:
    assert isinstance(busy, Busy)
    return EscapedJSONResponse(
        {"detail": str(busy)}, status_code=503, headers={"Retry-After": str(busy.retry_after)}
    )
