# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The refusals made before any route runs, and the headers every answer carries.

In this order: a Host the server does not answer to (421: a name it is not
given, a port not its own, anything but digits after the colon, brackets
around anything but an IPv6 address), a request from another site (403), an
API request with a token in its address (400: in any parameter, whatever its
separator) or without the right token (401), a body that is not JSON (415), a
body over the limit (413) or one that does not arrive in time (408). A request
with a body and without the right token is refused 401 at once whatever its
path, and its connection closed: only a client with the token can hold the
server waiting for a body. The body is read here,
whole, before the route runs: a route never sees a body that is too large, and
a request whose client went away before its body ended is not acted on at all.
"""

import asyncio
import hmac
import ipaddress
import re
from typing import Any, Callable, Iterable, NamedTuple
from urllib.parse import unquote, urlsplit

from starlette.responses import JSONResponse

from kovaafp_web.asgi_types import ASGIApp, Message, Receive, Scope, Send

MAX_BODY_BYTES = 64 * 1024
BODY_SECONDS = 10
API_PREFIX = "/api/"
JSON_TYPE = "application/json"
# Query parameters that would put a token where logs and histories keep it.
TOKEN_PARAMETERS = frozenset({"token", "access_token"})
# Both separators a server may split a query at.
QUERY_SEPARATORS = re.compile(r"[&;]")
# A Host as RFC 9110 has it: a name or an address, or an IPv6 address in
# brackets, then a colon and digits at most.
HOST_HEADER = re.compile(r"(?:\[(?P<literal>[0-9a-f:.]+)\]|(?P<name>[a-z0-9._~-]+))"
                         r"(?::(?P<port>[0-9]{0,5}))?")
# The page loads nothing from elsewhere and is never framed by another site.
PAGE_POLICY = "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"
ANSWER_HEADERS = {
    "Content-Security-Policy": PAGE_POLICY,
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
}


class RequestGuard:
    def __init__(
        self,
        app: ASGIApp,
        token: str,
        allowed_hosts: Iterable[str],
        max_body_bytes: int = MAX_BODY_BYTES,
    ) -> None:
        self.app = app
        self.expected_authorization = f"Bearer {token}".encode()
        self.token = token
        self.allowed_hosts = frozenset(host_name(host) for host in allowed_hosts)
        self.max_body_bytes = max_body_bytes

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        headers = request_headers(scope)
        has_body = _has_body(headers)
        refusal = self._refusal(scope, headers, has_body)
        if refusal is not None:
            await refusal(scope, receive, send)
            return
        if not has_body:
            await self.app(scope, receive, send)
            return
        try:
            async with asyncio.timeout(BODY_SECONDS):
                body = await self._read_body(receive)
        except _ClientGone:
            return  # nobody to answer, and nothing acted on
        except TimeoutError:
            refusal = _refuse(408, f"the body did not arrive within {BODY_SECONDS} s")
            refusal.headers["Connection"] = "close"
            await refusal(scope, receive, send)
            return
        if body is None:
            await _refuse(413, f"body over {self.max_body_bytes} bytes")(scope, receive, send)
            return
        await self.app(scope, _replay(body, receive), send)

    def _refusal(self, scope: Scope, headers: dict[str, str], has_body: bool) -> JSONResponse | None:
        """The answer that refuses the request before it is read further, or None."""
        host = headers.get("host")
        if host is None or not self._answers_to(scope, parse_host(host)):
            return _refuse(421, "this server does not answer to that host name; "
                                "start it with --allowed-host NAME for another one")
        if self._comes_from_another_site(scope, headers, host):
            return _refuse(403, "cross-site request refused")
        is_api = scope["path"].startswith(API_PREFIX)
        if is_api and scope["query_string"] and self._token_in_query(scope["query_string"]):
            return _refuse(400, "the token goes in the Authorization header, "
                                "never in the address")
        if (is_api or has_body) and not self._authorized(headers):
            refusal = _refuse(401, "missing or wrong token")
            refusal.headers["WWW-Authenticate"] = "Bearer"
            if has_body:
                refusal.headers["Connection"] = "close"  # its body is never read
            return refusal
        if has_body:
            media_type = headers.get("content-type", "").partition(";")[0].strip().lower()
            if media_type != JSON_TYPE:
                return _refuse(415, f"a body must be sent as {JSON_TYPE}")
            declared = headers.get("content-length")
            if declared is not None and (not declared.isdigit()
                                         or int(declared) > self.max_body_bytes):
                return _refuse(413, f"body over {self.max_body_bytes} bytes")
        return None

    def _answers_to(self, scope: Scope, host: "HostHeader | None") -> bool:
        if host is None or host.name not in self.allowed_hosts:
            return False
        server = scope.get("server")
        return host.port is None or server is None or host.port == server[1]

    def _token_in_query(self, query_string: bytes) -> bool:
        """Whether the query names a token parameter, or holds this server's token anywhere."""
        query = unquote(query_string.decode("latin-1").replace("+", " "))
        if self.token in query:
            return True
        names = (parameter.partition("=")[0] for parameter in QUERY_SEPARATORS.split(query))
        return any(name.strip().lower() in TOKEN_PARAMETERS for name in names)

    def _comes_from_another_site(self, scope: Scope, headers: dict[str, str], host: str) -> bool:
        if headers.get("sec-fetch-site") == "cross-site":
            return True
        origin = headers.get("origin")
        if origin is None:
            return False  # not sent by a browser, or a same-origin GET
        # The origin must name a host this server answers to, not merely repeat
        # the Host header: a rebound name repeats it too.
        origin_host = parse_host(urlsplit(origin).netloc)
        return (origin_host is None or origin_host.name not in self.allowed_hosts
                or origin.lower() != f"{scope['scheme']}://{host}".lower())

    def _authorized(self, headers: dict[str, str]) -> bool:
        given = headers.get("authorization", "").encode("latin-1")
        return hmac.compare_digest(given, self.expected_authorization)

    async def _read_body(self, receive: Receive) -> bytes | None:
        """The whole body, or None when it is over the limit."""
        chunks: list[bytes] = []
        received = 0
        while True:
            message = await receive()
            if message["type"] != "http.request":
                raise _ClientGone()
            chunk = message.get("body", b"")
            received += len(chunk)
            if received > self.max_body_bytes:
                return None
            chunks.append(chunk)
            if not message.get("more_body", False):
                return b"".join(chunks)


class _ClientGone(Exception):
    """The client closed its connection before the end of the body."""


class HostHeader(NamedTuple):
    name: str
    port: int | None


def parse_host(host: str) -> HostHeader | None:
    """A Host header or an origin's host, read strictly; None when it is malformed:
    '[::1]:80' -> ('::1', 80), 'localhost' -> ('localhost', None)."""
    parsed = HOST_HEADER.fullmatch(host.strip().lower())
    if parsed is None:
        return None
    literal, port = parsed["literal"], parsed["port"]
    if literal is not None:
        try:
            ipaddress.IPv6Address(literal)
        except ValueError:
            return None  # brackets hold an IPv6 address, nothing else
    number = int(port) if port else None
    if number is not None and number > 65535:
        return None
    return HostHeader(literal or parsed["name"].rstrip("."), number)


def host_name(host: str) -> str:
    """The name of one of the server's allowed hosts, as parse_host gives it: '[::1]' -> '::1'."""
    parsed = parse_host(host)
    return host.strip().lower() if parsed is None else parsed.name


def request_headers(scope: Scope) -> dict[str, str]:
    """The request's headers by name, the first of each name: read once, where a look-up
    in Starlette's Headers goes through them all again each time."""
    found: dict[str, str] = {}
    for name, value in scope["headers"]:
        found.setdefault(name.decode("latin-1"), value.decode("latin-1"))
    return found


def _has_body(headers: dict[str, str]) -> bool:
    return headers.get("content-length", "0") != "0" or "transfer-encoding" in headers


def _refuse(status: int, reason: str) -> JSONResponse:
    return JSONResponse({"detail": reason}, status_code=status)


def _replay(body: bytes, receive: Receive) -> Receive:
    """A receive that hands the body read already to the route, then waits as before."""
    delivered = False

    async def replaying_receive() -> Message:
        nonlocal delivered
        if not delivered:
            delivered = True
            return {"type": "http.request", "body": body, "more_body": False}
        return await receive()

    return replaying_receive


def on_answer_start(app: ASGIApp, act: Callable[[Scope, Message], None]) -> ASGIApp:
    """app, with act(scope, message) called on the start of each HTTP answer, before it is sent."""

    async def app_acting(scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await app(scope, receive, send)
            return

        async def send_after_act(message: Message) -> None:
            if message["type"] == "http.response.start":
                act(scope, message)
            await send(message)

        await app(scope, receive, send_after_act)

    return app_acting


def add_answer_headers(message: Message) -> None:
    """The security headers, on the start of an answer that does not set them itself."""
    headers = list(message.get("headers", ()))
    present = {name.lower() for name, _ in headers}
    headers.extend(header for header in RAW_ANSWER_HEADERS if header[0] not in present)
    message["headers"] = headers


# ANSWER_HEADERS as an answer's raw header lines carry them.
RAW_ANSWER_HEADERS = [(name.lower().encode("latin-1"), value.encode("latin-1"))
                      for name, value in ANSWER_HEADERS.items()]
