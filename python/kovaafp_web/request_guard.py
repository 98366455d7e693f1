"""The refusals made before any route runs, and the headers every answer carries.

In this order: a request from another site (403), an API request without the
right token (401), a body over the limit (413). The body is read here, up to one
byte over the limit, so a route never sees a body that is too large.
"""

import hmac
from typing import Awaitable, Callable, MutableMapping, Any

from starlette.datastructures import Headers, MutableHeaders
from starlette.responses import JSONResponse

Scope = MutableMapping[str, Any]
Message = MutableMapping[str, Any]
Receive = Callable[[], Awaitable[Message]]
Send = Callable[[Message], Awaitable[None]]
ASGIApp = Callable[[Scope, Receive, Send], Awaitable[None]]

MAX_BODY_BYTES = 64 * 1024
API_PREFIX = "/api/"
# The page loads nothing from elsewhere and is never framed by another site.
PAGE_POLICY = "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"


class RequestGuard:
    def __init__(self, app: ASGIApp, token: str, max_body_bytes: int = MAX_BODY_BYTES) -> None:
        self.app = app
        self.expected_authorization = f"Bearer {token}".encode()
        self.max_body_bytes = max_body_bytes

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        headers = Headers(scope=scope)
        if _comes_from_another_site(scope, headers):
            await _refuse(403, "cross-site request refused")(scope, receive, send)
            return
        if scope["path"].startswith(API_PREFIX) and not self._authorized(headers):
            refusal = _refuse(401, "missing or wrong token")
            refusal.headers["WWW-Authenticate"] = "Bearer"
            await refusal(scope, receive, send)
            return
        body = await self._read_body(headers, receive)
        if body is None:
            await _refuse(413, f"body over {self.max_body_bytes} bytes")(scope, receive, send)
            return
        await self.app(scope, _replay(body, receive), _with_page_headers(send))

    def _authorized(self, headers: Headers) -> bool:
        given = headers.get("authorization", "").encode("latin-1")
        return hmac.compare_digest(given, self.expected_authorization)

    async def _read_body(self, headers: Headers, receive: Receive) -> bytes | None:
        """The whole body, or None when it is over the limit."""
        declared = headers.get("content-length")
        if declared is not None and (not declared.isdigit() or int(declared) > self.max_body_bytes):
            return None
        chunks: list[bytes] = []
        received = 0
        while True:
            message = await receive()
            if message["type"] != "http.request":
                break  # the client went away; the route sees an empty body
            chunk = message.get("body", b"")
            received += len(chunk)
            if received > self.max_body_bytes:
                return None
            chunks.append(chunk)
            if not message.get("more_body", False):
                break
        return b"".join(chunks)


def _comes_from_another_site(scope: Scope, headers: Headers) -> bool:
    if headers.get("sec-fetch-site") == "cross-site":
        return True
    origin = headers.get("origin")
    if origin is None:
        return False  # not sent by a browser, or a same-origin GET
    host = headers.get("host")
    return host is None or origin != f"{scope['scheme']}://{host}"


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


def _with_page_headers(send: Send) -> Send:
    async def send_with_headers(message: Message) -> None:
        if message["type"] == "http.response.start":
            headers = MutableHeaders(scope=message)
            headers.setdefault("Content-Security-Policy", PAGE_POLICY)
            headers.setdefault("X-Content-Type-Options", "nosniff")
            headers.setdefault("Referrer-Policy", "no-referrer")
        await send(message)

    return send_with_headers
