# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The platform's event log, read newest first.

No platform library reads the log back, so the binding reads the file itself
(the one Python reader of it: the web asks here), in the form its writer keeps:
one entry a line, eight tab-separated fields (time, a, b, code "0x%08X", four
texts with \\\\ \\t \\n \\r \\xHH escapes), every entry ending with its newline. The file is read from its end, so a long log costs no more
than the entries asked for.
"""

from __future__ import annotations

import fcntl
import functools
import os
import re
from typing import Any, Iterator

from ._data_tables import data_table_rows
from ._sandbox import sandbox_folder

EVENT_LOG_PATH = "/var/log/kova/events.log"
CHUNK_BYTES = 64 * 1024
FIELD_COUNT = 8
EVENT_CODES_TABLE = "event_codes.tsv"
_CODE = re.compile(rb"0x[0-9A-Fa-f]{1,8}")
_NUMBER = re.compile(rb"-?[0-9]+")
_ESCAPE = re.compile(rb"\\(x[0-9A-Fa-f]{2}|.)", re.DOTALL)
_UNESCAPED = {b"t": b"\t", b"n": b"\n", b"r": b"\r"}


def events(limit: int) -> list[dict[str, Any]]:
    """Up to limit entries of the event log /var/log/kova/events.log, newest first.

    Each entry is {"time": str, "a": int, "b": int, "code": "0x%08X",
    "texts": [four str], "action": str | None}, action being what the code
    means where the project's table knows it. No log is no entries; a line
    that is not an entry, and a last line without its newline (an entry still
    being written), are left out. Raises OSError when the log cannot be read
    (a symbolic link in its place included), ValueError for a limit below 1.
    """
    if limit < 1:
        raise ValueError(f"limit must be at least 1, not {limit}")
    root = sandbox_folder()
    path = EVENT_LOG_PATH if root is None else root + EVENT_LOG_PATH
    try:
        # A link is not the log: its writer refuses one too.
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        return []
    entries: list[dict[str, Any]] = []
    try:
        # Shared, against the writer's exclusive lock: no entry is half there while read.
        fcntl.flock(descriptor, fcntl.LOCK_SH)
        for line in _whole_lines_newest_first(descriptor):
            entry = _parse_entry(line)
            if entry is not None:
                entries.append(entry)
                if len(entries) == limit:
                    break
    finally:
        os.close(descriptor)
    return entries


def _whole_lines_newest_first(descriptor: int) -> Iterator[bytes]:
    """The lines that end with their newline, from the end of the file."""
    position = os.fstat(descriptor).st_size
    pending = b""  # read, not yet split; its first line may start before position
    found_last_newline = False
    while position > 0:
        start = max(0, position - CHUNK_BYTES)
        pending = os.pread(descriptor, position - start, start) + pending
        position = start
        if not found_last_newline:
            # What follows the last newline is an entry still being written.
            last_newline = pending.rfind(b"\n")
            if last_newline < 0:
                continue
            pending = pending[:last_newline]
            found_last_newline = True
        pieces = pending.split(b"\n")
        pending = pieces[0]
        yield from reversed(pieces[1:])
    if found_last_newline:
        yield pending


def _parse_entry(line: bytes) -> dict[str, Any] | None:
    fields = line.split(b"\t")
    if len(fields) != FIELD_COUNT or not fields[0]:
        return None
    time, a, b, code = fields[:4]
    if not (_NUMBER.fullmatch(a) and _NUMBER.fullmatch(b) and _CODE.fullmatch(code)):
        return None
    code_value = int(code, 16)
    return {
        "time": time.decode("utf-8", "surrogateescape"),
        "a": int(a),
        "b": int(b),
        "code": f"0x{code_value:08X}",
        "texts": [_unescape(text).decode("utf-8", "surrogateescape") for text in fields[4:]],
        "action": actions().get(code_value),
    }


@functools.cache
def actions() -> dict[int, str]:
    """What the event codes that the library writes say, from the project's one table."""
    return {int(code, 16): words for code, _, words in data_table_rows(EVENT_CODES_TABLE, 3)}


def _unescape(stored: bytes) -> bytes:
    def original(escape: re.Match[bytes]) -> bytes:
        sequence = escape.group(1)
        if sequence.startswith(b"x"):
            return bytes([int(sequence[1:], 16)]) if len(sequence) == 3 else b"\\x"
        return _UNESCAPED.get(sequence, sequence)  # "\\\\" and anything unknown: itself

    return _ESCAPE.sub(original, stored)
