# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's protocol: one JSON object per line, each request with v, id, op and its arguments.

This module only reads requests and writes answers; what each op does is in
operations.py. Every line written is ASCII: texts that kept undecodable bytes
as lone surrogates travel escaped, and come back as the same bytes.
"""

import json
from dataclasses import dataclass, field
from typing import Any, Optional, Union

VERSION = 1
VERSIONS = (VERSION,)
MAX_REQUEST_BYTES = 65536
MAX_ID_CHARACTERS = 64
EVENTS_LIMIT_DEFAULT = 50
EVENTS_LIMIT_MAX = 1000

# Each op and the arguments it takes: name -> required.
OPS: dict[str, dict[str, bool]] = {
    "hello": {},
    "document": {},
    "plan": {"desired": True},
    "apply": {"desired": True, "expect_revision": False, "expect_revisions": False},
    "watch": {},
    "unwatch": {},
    "events": {"limit": False},
    # The settings page's single changes, each one export of the library.
    "set_quick_disconnect": {"on": True, "expect_revisions": False},
    "set_appletalk": {"enabled": True, "zone": True, "expect_revisions": False},
    "set_server_zone": {"zone": True, "expect_revisions": False},
    "set_time_machine_share": {"share": True, "expect_revisions": False},
    "apply_afp_page": {"time_machine_share": True, "expect_revisions": False},
    "set_bonjour": {"enabled": True, "expect_revisions": False},
}
CHANGE_OPS = ("set_quick_disconnect", "set_appletalk", "set_server_zone", "set_time_machine_share",
              "apply_afp_page", "set_bonjour")
MAX_EXPECTED_REVISIONS = 16
MAX_REVISION_CHARACTERS = 64
# In a list of expected revisions: the settings may be at any revision (HTTP's If-Match: *).
ANY_REVISION = "*"
_ENVELOPE = ("v", "id", "op")
# What a read-only helper answers; every other op, and any added later, it refuses.
READ_ONLY_OPS = ("hello", "document", "plan", "watch", "unwatch", "events")

RequestId = Union[int, str, None]


class ProtocolError(Exception):
    """A request refused as it stands: kind is the stable name, details go into the error object."""

    def __init__(self, kind: str, message: str, request_id: RequestId = None, **details: Any) -> None:
        super().__init__(message)
        self.kind = kind
        self.request_id = request_id
        self.details = details


@dataclass(frozen=True)
class Request:
    request_id: RequestId
    op: str
    arguments: dict[str, Any] = field(default_factory=dict)


def parse_request(line: bytes) -> Request:
    """The request of one line (its newline taken off); ProtocolError when it is none."""
    try:
        message = json.loads(line.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):  # nested deeper than the parser goes
        raise ProtocolError("bad-request", "a request is one JSON object on one line, in UTF-8") from None
    if not isinstance(message, dict):
        raise ProtocolError("bad-request", "a request is one JSON object on one line, in UTF-8")
    request_id = _request_id(message)
    version = message.get("v")
    if type(version) is not int or version != VERSION:  # neither true nor 1.0
        raise ProtocolError("version", f"this helper speaks version {VERSION} of the protocol: "
                            "send \"v\": 1", request_id, versions=list(VERSIONS))
    op = message.get("op")
    if not isinstance(op, str) or op not in OPS:
        raise ProtocolError("unknown-op", "no such operation", request_id, ops=list(OPS))
    arguments = {key: value for key, value in message.items() if key not in _ENVELOPE}
    for name in arguments:
        if name not in OPS[op]:
            raise ProtocolError("bad-request", f"{op} takes no argument {json.dumps(name)}", request_id)
    for name, required in OPS[op].items():
        if required and name not in arguments:
            raise ProtocolError("bad-request", f"{op} needs the argument {json.dumps(name)}", request_id)
    return Request(request_id, op, arguments)


def _request_id(message: dict[str, Any]) -> RequestId:
    request_id = message.get("id")
    if isinstance(request_id, bool) or not isinstance(request_id, (int, str)):
        raise ProtocolError("bad-request", "every request has an \"id\": an integer or a short string")
    if isinstance(request_id, str) and len(request_id) > MAX_ID_CHARACTERS:
        raise ProtocolError("bad-request", f"an \"id\" string has at most {MAX_ID_CHARACTERS} characters")
    return request_id


def events_limit(arguments: dict[str, Any], request_id: RequestId) -> int:
    limit = arguments.get("limit", EVENTS_LIMIT_DEFAULT)
    if isinstance(limit, bool) or not isinstance(limit, int) or not 1 <= limit <= EVENTS_LIMIT_MAX:
        raise ProtocolError("bad-request", f"\"limit\" is an integer from 1 to {EVENTS_LIMIT_MAX}", request_id)
    return limit


def expected_revisions(arguments: dict[str, Any], request_id: RequestId,
                       required: bool) -> Optional[tuple[str, ...]]:
    """The revisions a change may be made on: "expect_revision" (one) or "expect_revisions"
    (a list, "*" for any); None when neither is given and none is required."""
    if "expect_revision" in arguments and "expect_revisions" in arguments:
        raise ProtocolError("bad-request", "send \"expect_revision\" or \"expect_revisions\", not both",
                            request_id)
    if "expect_revision" in arguments:
        revision = arguments["expect_revision"]
        if not _is_revision(revision):
            raise ProtocolError("bad-request", "\"expect_revision\" is the revision the change is based on",
                                request_id)
        return (revision,)
    if "expect_revisions" in arguments:
        revisions = arguments["expect_revisions"]
        if (not isinstance(revisions, list) or len(revisions) > MAX_EXPECTED_REVISIONS
                or not all(_is_revision(revision) for revision in revisions)):
            raise ProtocolError("bad-request", "\"expect_revisions\" is a list of at most "
                                f"{MAX_EXPECTED_REVISIONS} revisions, or [\"*\"]", request_id)
        return tuple(revisions)
    if required:
        raise ProtocolError("bad-request", "apply needs the argument \"expect_revision\"", request_id)
    return None


def _is_revision(value: Any) -> bool:
    return isinstance(value, str) and 0 < len(value) <= MAX_REVISION_CHARACTERS


def change_arguments(op: str, arguments: dict[str, Any], request_id: RequestId) -> dict[str, Any]:
    """The values of a single change, each of its type: a bool, a text, or a text or null."""
    values = {name: value for name, value in arguments.items() if name != "expect_revisions"}
    for name, value in values.items():
        kind = _CHANGE_VALUE_TYPES[name]
        fits = (isinstance(value, bool) if kind == "bool" else
                isinstance(value, str) or (kind == "text or null" and value is None))
        if not fits:
            raise ProtocolError("bad-request", f"{op}: \"{name}\" is a {kind}", request_id)
    return values


_CHANGE_VALUE_TYPES = {"on": "bool", "enabled": "bool", "zone": "text", "share": "text or null",
                       "time_machine_share": "text or null"}


def result_line(request_id: RequestId, result: dict[str, Any]) -> bytes:
    return _line({"v": VERSION, "id": request_id, "ok": True, "result": result})


def error_line(failure: ProtocolError) -> bytes:
    error = {"kind": failure.kind, "message": str(failure), **failure.details}
    return _line({"v": VERSION, "id": failure.request_id, "ok": False, "error": error})


def event_line(watch_id: RequestId, event: str, data: dict[str, Any]) -> bytes:
    return _line({"v": VERSION, "id": watch_id, "event": event, "data": data})


def _line(message: dict[str, Any]) -> bytes:
    # ensure_ascii: no raw newline or lone surrogate can reach the socket.
    return json.dumps(message, ensure_ascii=True, separators=(",", ":")).encode("ascii") + b"\n"

