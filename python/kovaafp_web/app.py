# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The application: the API, the page's files, and the answers to failures."""

from pathlib import Path
from typing import Any, Iterable

from fastapi import FastAPI
from fastapi.encoders import jsonable_encoder
from fastapi.security import HTTPBearer
from starlette.types import ASGIApp

from kovaafp_web import exception_handlers
from kovaafp_web.asgi_types import Message, Scope
from kovaafp_web.helper_client import HelperClient
from kovaafp_web.json_answer import EscapedJSONResponse
from kovaafp_web.page_files import PageFiles
from kovaafp_web.request_guard import RequestGuard, add_answer_headers, on_answer_start
from kovaafp_web.routers import changes, events, plan, settings, watch
from kovaafp_web.service_log import AccessLog

PAGE_FOLDER = Path(__file__).resolve().parent / "page"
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


def create_app(token: str, allowed_hosts: Iterable[str], helper_socket: str) -> FastAPI:
    """The application, reaching the settings through the helper listening on helper_socket."""
    app = _Service(
        title="kovaafp-web",
        description="The AFP settings of the machine, through kovaafp-helper.",
        version="1",
        openapi_url="/api/v1/openapi.json",
        docs_url=None,  # the documentation pages load their scripts from elsewhere
        redoc_url=None,
        default_response_class=EscapedJSONResponse,
    )
    helper = HelperClient(helper_socket)
    app.state.helper = helper
    app.state.settings_watch = watch.HelperWatch(helper_socket)
    for router in (settings.router, changes.router, plan.router, watch.router, events.router):
        app.include_router(router)
    exception_handlers.install(app)
    app.mount("/", PageFiles(PAGE_FOLDER), name="page")
    app.add_middleware(settings.SettingsAnswer, helper=helper)  # inside the guard: after its checks
    app.add_middleware(RequestGuard, token=token, allowed_hosts=allowed_hosts)
    app.add_event_handler("shutdown", app.access_log.flush)
    app.add_event_handler("shutdown", helper.close)
    return app
