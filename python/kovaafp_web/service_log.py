# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The server's log: an access line per answer, and a bound on lines that repeat.

The access lines are the server's own, not uvicorn's: uvicorn's logging record,
formatter and flushed write per request cost a third of a read's time. These
are formatted in one step, without the query of an API address (a token pasted
there stays out), and written in batches at most FLUSH_SECONDS apart.

A client can make the server warn as often as it connects (a head too large,
a malformed request); each such line is the client's fault, not the server's,
so it is written without a traceback, and at most REPEATS_PER_WINDOW times in
WINDOW_SECONDS, then once more to say how many were left out.
"""

import asyncio
import logging
import sys
import time
from typing import TextIO

from kovaafp_web.asgi_types import Scope
from kovaafp_web.request_guard import API_PREFIX

FLUSH_SECONDS = 0.5

REPEATS_PER_WINDOW = 10
WINDOW_SECONDS = 60
# uvicorn's warning for a request h11 cannot parse; it comes with a traceback.
CLIENT_FAULTS = frozenset({"Invalid HTTP request received."})


class AccessLog:
    """Lines like uvicorn's: INFO:     127.0.0.1:50000 - "GET /api/v1/afp HTTP/1.1" 200"""

    def __init__(self, stream: TextIO = sys.stdout) -> None:
        self.stream = stream
        self.lines: list[str] = []

    def add(self, scope: Scope, status: int) -> None:
        client = scope.get("client")
        address = f"{client[0]}:{client[1]}" if client else "-"
        path = scope["path"]
        query = scope.get("query_string", b"")
        if query and not path.startswith(API_PREFIX):
            path = f"{path}?{query.decode('latin-1')}"
        if not self.lines:
            asyncio.get_running_loop().call_later(FLUSH_SECONDS, self.flush)
        self.lines.append(f'INFO:     {address} - "{scope["method"]} {path} '
                          f'HTTP/{scope["http_version"]}" {status}\n')

    def flush(self) -> None:
        if self.lines:
            self.stream.write("".join(self.lines))
            self.stream.flush()
            self.lines.clear()


class RepeatLimit(logging.Filter):
    """Warnings and errors of one text at most REPEATS_PER_WINDOW times a window."""

    def __init__(self) -> None:
        super().__init__()
        self.window_start = time.monotonic()
        self.counts: dict[str, int] = {}

    def filter(self, record: logging.LogRecord) -> bool:
        if record.levelno < logging.WARNING:
            return True
        if record.msg in CLIENT_FAULTS:
            record.exc_info = None
            record.exc_text = None
        now = time.monotonic()
        if now - self.window_start >= WINDOW_SECONDS:
            left_out, self.counts, self.window_start = self.counts, {}, now
            _report_left_out(record.name, left_out)
        text = str(record.msg)
        count = self.counts[text] = self.counts.get(text, 0) + 1
        return count <= REPEATS_PER_WINDOW


def _report_left_out(logger_name: str, counts: dict[str, int]) -> None:
    for text, count in counts.items():
        if count > REPEATS_PER_WINDOW:
            logging.getLogger(logger_name).warning(
                "%d more lines like %r were left out", count - REPEATS_PER_WINDOW, text)


def bound_the_log() -> None:
    """Installs the filters on uvicorn's loggers and asyncio's, after uvicorn set them up."""
    for name in ("uvicorn.error", "asyncio"):
        logging.getLogger(name).addFilter(RepeatLimit())
