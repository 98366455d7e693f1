# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Every failure's answer: a request that does not pass its model, the helper's errors by kind,
a queue or a read deadline that ran out, a helper that cannot be reached, a fault."""

from typing import Any

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse

from kovaafp_web import revisions
from kovaafp_web.helper_client import HelperError, HelperTimedOut, HelperUnavailable
from kovaafp_web.json_answer import EscapedJSONResponse
from kovaafp_web.routers.settings import ReadTimedOut
from kovaafp_web.settings_changes import Busy

RETRY_SECONDS = 1
# pydantic's type of the error FastAPI reports for a body that does not parse.
NOT_JSON_ERROR = "value_error.jsondecode"
# The statuses of the helper's kinds of a failed call (its table by last error).
STATUS_OF_KIND = {"failed": 409, "fault": 500, "busy": 503}
# What a 409 of PATCH carries of a half-done apply, besides the error and the document.
PARTIAL_APPLY_PARTS = ("done", "failed", "partly_done", "changed", "not_running", "log", "not_done")


def install(app: FastAPI) -> None:
    app.add_exception_handler(RequestValidationError, _invalid_request)
    app.add_exception_handler(HelperError, _helper_error)
    app.add_exception_handler(Busy, _try_again)
    app.add_exception_handler(ReadTimedOut, _try_again)
    app.add_exception_handler(HelperTimedOut, _try_again)
    app.add_exception_handler(HelperUnavailable, _try_again)
    app.add_exception_handler(Exception, _fault)


async def _invalid_request(_request: Request, invalid: Exception) -> JSONResponse:
    """FastAPI's own answer, less what would echo the body back (pydantic's ctx): 422, or 400
    for a body that is no JSON at all (its syntax is wrong, not its content)."""
    assert isinstance(invalid, RequestValidationError)
    detail = [{"loc": list(error["loc"]), "msg": error["msg"], "type": error["type"]}
              for error in invalid.errors()]
    not_json = any(error["type"] == NOT_JSON_ERROR for error in detail)
    return EscapedJSONResponse({"detail": detail}, status_code=400 if not_json else 422)


async def _helper_error(_request: Request, error: Exception) -> JSONResponse:
    assert isinstance(error, HelperError)
    details = error.details
    if error.kind == "refused":
        return _refusal_answer(details)
    if error.kind == "conflict":
        # 412: the settings changed since the revision the request was based on.
        return revisions.revised(details["document"], details["revision"], status_code=412)
    if error.kind == "partial":
        # 409: a step failed half-way; what was done stands, and the document shows it.
        return revisions.revised(details.get("document"), details.get("revision"), status_code=409,
                                 error=details["error"],
                                 **{part: details.get(part) for part in PARTIAL_APPLY_PARTS})
    if error.kind in STATUS_OF_KIND and "error" in details:
        status = STATUS_OF_KIND[error.kind]
        headers = {"Retry-After": str(RETRY_SECONDS)} if status == 503 else None
        return EscapedJSONResponse({"error": details["error"]}, status_code=status, headers=headers)
    if error.kind == "busy":
        # Another writer holds the settings lock, or the helper's queue of changes is full.
        return _retry_answer(str(error))
    return _fault_answer()


def _refusal_answer(details: dict[str, Any]) -> JSONResponse:
    """The shape of FastAPI's validation answer, naming the field: nothing was called.

    A single change is named by the request's own field and the export it did not call; a
    desired document by the dotted field of the document."""
    if "export" in details:
        field, not_called = [details["field"]], details["export"]
    else:
        field, not_called = details["field"].split("."), "the library"
    detail = {"loc": ["body", *field], "msg": f"{details['reason']} (refused before {not_called} was called)",
              "type": "value_error"}
    return EscapedJSONResponse({"detail": [detail]}, status_code=422)


async def _try_again(_request: Request, failure: Exception) -> JSONResponse:
    """503 with Retry-After: too many changes waiting, a read not done in time, the helper away."""
    return _retry_answer(str(failure))


def _retry_answer(words: str) -> JSONResponse:
    return EscapedJSONResponse({"detail": words}, status_code=503,
                               headers={"Retry-After": str(RETRY_SECONDS)})


async def _fault(_request: Request, _error: Exception) -> JSONResponse:
    # uvicorn logs the traceback; the answer carries none of it.
    return _fault_answer()


def _fault_answer() -> JSONResponse:
    return EscapedJSONResponse({"detail": "a fault in the back end; its log says more"}, status_code=500)
