# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The application: the API, the page's files, and the answers to failures."""

from pathlib import Path
from typing import Any, Iterable

import kovaafp
from fastapi import FastAPI, Request
from fastapi.encoders import jsonable_encoder
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse
from fastapi.security import HTTPBearer
from starlette.types import ASGIApp

from kovaafp_helper import http_status
from kovaafp_web import api, plan_routes
from kovaafp_web.json_answer import EscapedJSONResponse
from kovaafp_web.page_files import PageFiles
from kovaafp_web.reader_process import ReaderProcess
from kovaafp_web.request_guard import (Message, RequestGuard, Scope, add_answer_headers,
                                       on_answer_start)
from kovaafp_web.settings_answer import SettingsAnswer
from kovaafp_web.service_log import AccessLog
from kovaafp_web.settings_changes import Busy, RefusedBeforeCall
from kovaafp_web.settings_reads import ReadTimedOut

PAGE_FOLDER = Path(__file__).resolve().parent / "page"
LOCK_RETRY_SECONDS = 1
# pydantic's type of the error FastAPI reports for a body that does not parse.
NOT_JSON_ERROR = "value_error.jsondecode"
# The guard checks the token before any route runs; the scheme is named in the
# OpenAPI document only: as a dependency of every route it would cost each
# request more than the library's read.
BEARER = HTTPBearer(description="the token of the server's token file")
BEARER_SCHEME = "bearer"


class _Service(FastAPI):
    def __init__(self, **settings: Any) -> None:
        super().__init__(**settings)
        self.access_log = AccessLog()

    def build_middleware_stack(self) -> ASGIApp:
        # Outside Starlette's error middleware, so that a fault's 500 carries
        # the headers and has its access line too.
        return on_answer_start(super().build_middleware_stack(), self._start_answer)

    def _start_answer(self, scope: Scope, message: Message) -> None:
        add_answer_headers(message)
        self.access_log.add(scope, message["status"])

    def openapi(self) -> dict[str, Any]:
        made_now = self.openapi_schema is None
        schema: dict[str, Any] = super().openapi()  # made once, then kept
        if made_now:
            schemes = schema.setdefault("components", {}).setdefault("securitySchemes", {})
            schemes[BEARER_SCHEME] = jsonable_encoder(BEARER.model, by_alias=True, exclude_none=True)
            schema["security"] = [{BEARER_SCHEME: []}]
        return schema


def create_app(token: str, allowed_hosts: Iterable[str],
               reader: ReaderProcess | None = None) -> FastAPI:
    """The application; with a reader, GET /api/v1/afp is read in its process,
    which starts and stops with the application."""
    app = _Service(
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
    app.add_exception_handler(RequestValidationError, _invalid_request)
    app.add_exception_handler(kovaafp.Refusal, _refused_value)
    app.add_exception_handler(RefusedBeforeCall, _refused_before_call)
    app.add_exception_handler(kovaafp.Error, _failed_call)
    app.add_exception_handler(Busy, _busy)
    app.add_exception_handler(ReadTimedOut, _busy)
    app.add_exception_handler(kovaafp.SettingsBusy, _settings_busy)
    app.add_exception_handler(Exception, _fault)
    app.mount("/", PageFiles(PAGE_FOLDER), name="page")
    app.add_middleware(SettingsAnswer, reader=reader)  # inside the guard: after its checks
    app.add_middleware(RequestGuard, token=token, allowed_hosts=allowed_hosts)
    app.add_event_handler("shutdown", app.access_log.flush)
    if reader is not None:
        app.add_event_handler("startup", reader.start)
        app.add_event_handler("shutdown", reader.stop)
    return app


async def _invalid_request(_request: Request, invalid: Exception) -> JSONResponse:
    """FastAPI's own answer, less what would echo the body back (pydantic's ctx): 422, or 400
    for a body that is no JSON at all (its syntax is wrong, not its content)."""
    assert isinstance(invalid, RequestValidationError)
    detail = [{"loc": list(error["loc"]), "msg": error["msg"], "type": error["type"]}
              for error in invalid.errors()]
    not_json = any(error["type"] == NOT_JSON_ERROR for error in detail)
    return EscapedJSONResponse({"detail": detail}, status_code=400 if not_json else 422)


async def _refused_value(_request: Request, refusal: Exception) -> JSONResponse:
    assert isinstance(refusal, kovaafp.Refusal)
    return _refusal_answer(refusal.field.split("."), refusal.reason, "the library")


async def _refused_before_call(_request: Request, refused: Exception) -> JSONResponse:
    assert isinstance(refused, RefusedBeforeCall)
    # Named by the request's own field: a route's body need not be shaped as the document.
    return _refusal_answer([refused.field], refused.refusal.reason, refused.export)


def _refusal_answer(field: list[str], reason: str, not_called: str) -> JSONResponse:
    """The shape of FastAPI's validation answer, naming the field: nothing was called."""
    detail = {
        "loc": ["body", *field],
        "msg": f"{reason} (refused before {not_called} was called)",
        "type": "value_error",
    }
    return EscapedJSONResponse({"detail": [detail]}, status_code=422)


async def _failed_call(_request: Request, failure: Exception) -> JSONResponse:
    assert isinstance(failure, kovaafp.Error)
    error = {
        "function": failure.function,
        "result": failure.result,
        "last_error": failure.last_error,
        "message": str(failure),
    }
    status = http_status.status_of(failure.last_error)
    headers = {"Retry-After": str(LOCK_RETRY_SECONDS)} if status == 503 else None
    return EscapedJSONResponse({"error": error}, status_code=status, headers=headers)


async def _busy(_request: Request, busy: Exception) -> JSONResponse:
    """503 with Retry-After: too many changes waiting, or a read not done in time."""
    assert isinstance(busy, (Busy, ReadTimedOut))
    return EscapedJSONResponse(
        {"detail": str(busy)}, status_code=503, headers={"Retry-After": str(busy.retry_after)}
    )


async def _settings_busy(_request: Request, busy: Exception) -> JSONResponse:
    """503: another writer (the command, a play, another server) holds the settings lock."""
    assert isinstance(busy, kovaafp.SettingsBusy)
    return EscapedJSONResponse({"detail": str(busy)}, status_code=503,
                               headers={"Retry-After": str(LOCK_RETRY_SECONDS)})


async def _fault(_request: Request, _error: Exception) -> JSONResponse:
    # uvicorn logs the traceback; the answer carries none of it.
    return EscapedJSONResponse(
        {"detail": "a fault in the back end; its log says more"}, status_code=500
    )
