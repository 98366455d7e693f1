# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The AppleTalk zone list and the zone the AFP server announces itself in."""

from __future__ import annotations

import ctypes
import re
import socket
from dataclasses import dataclass

from ._calls import call_export
from ._library import ZONE_CURRENT, ZONE_FIRST, ZoneList, libraries
from ._rules import RefusedValue, rule_of, text_argument
from ._text import Text, from_c

ZONE_FIELD = "appletalk.server_zone"
_LINE_ROOM = rule_of(ZONE_FIELD, "line_room")
# The server line with its terminator: no zone of it is longer.
_SERVER_LINE_SIZE = int(_LINE_ROOM.limit) + 1
_AFPD_CONF = b"/usr/kova/etc/afpd.conf"
_SERVER_LINE_MARKER = b"-nouservol"
_FIRST_DELIMITER = re.compile(b"[ \t\n]")
_ZONE_MARKER = b":AFPServer@"
_OPTION_PREFIX = b"-"
# gethostname's room in the zone writer, without the terminator.
_HOST_NAME_ROOM = 64


@dataclass(frozen=True)
class Zone:
    """One zone of the list: its name, whether the AFP server is in it, whether it comes first."""

    name: str
    current: bool
    first: bool


def zones(interface: Text | None = None) -> list[Zone]:
    """The zones atalkd.conf gives the reported interfaces, or interface alone, in file order.

    KOVAAppleZoneGet, then KOVAAppleZoneFree on the list it stored, on every path.
    Names are at most 35 bytes (the record's size).
    """
    interface_name = None if interface is None else text_argument("interface", interface)
    head = ZoneList()
    try:
        call_export("KOVAAppleZoneGet", interface_name, ctypes.byref(head))
        listed = []
        record = head
        while record:
            zone = record.contents
            listed.append(
                Zone(from_c(zone.name), bool(zone.flags & ZONE_CURRENT), bool(zone.flags & ZONE_FIRST))
            )
            record = zone.next
        return listed
    finally:
        if head:
            libraries().afp.KOVAAppleZoneFree(head)


def server_zone() -> str:
    """The AFP server's zone, '' when its server line names none (KOVAAppleGetZoneValue)."""
    zone = ctypes.create_string_buffer(_SERVER_LINE_SIZE)
    call_export("KOVAAppleGetZoneValue", zone, _SERVER_LINE_SIZE)
    return from_c(zone.value)


def zone_argument(zone: object) -> bytes:
    """A zone for the server name; Refusal for one the value rules refuse."""
    data = text_argument(ZONE_FIELD, zone)
    _check_server_line_room(data)
    return data


def check_server_line_room(zone: Text) -> None:
    """RefusedValue when the current server line has no room for zone ('' for none), or
    when the value rules refuse it; reads the line, calls no export.

    The zone writer would refuse such a line with nothing but a log line to say why.
    """
    zone_argument(zone)


def _check_server_line_room(zone: bytes) -> None:
    rest = _rest_of_server_line()
    if rest is None:
        return  # the writer reports a line it cannot read or split itself
    host = _short_host_name(socket.gethostname().encode("utf-8", "surrogateescape"))
    if not _server_line_fits(host, zone, rest):
        raise RefusedValue(ZONE_FIELD, _LINE_ROOM.words)


def _rest_of_server_line() -> bytes | None:
    """What the zone writer keeps of the current server line behind the new server name."""
    line = ctypes.create_string_buffer(_SERVER_LINE_SIZE)
    if int(libraries().core.KORECFileGetLine(_AFPD_CONF, _SERVER_LINE_MARKER, line, _SERVER_LINE_SIZE, 0)) == -1:
        return None
    return _kept_options(line.value[: _SERVER_LINE_SIZE - 1])


# The zone writer's arithmetic, step for step; tests/unit/arithmetic_cases.json holds
# both to one table.


def _kept_options(server_line: bytes) -> bytes | None:
    """The line after its old server name and that name's first delimiter; None when the
    name ends the line. A first word that begins with '-' is an option: the whole line is kept."""
    text = server_line.lstrip(b" \t")
    if text.startswith(_OPTION_PREFIX):
        return text
    delimiter = _FIRST_DELIMITER.search(text)
    return None if delimiter is None else text[delimiter.end() :]


def _short_host_name(host: bytes) -> bytes:
    """gethostname's text as the server line names it: its room, up to the first dot."""
    return host[:_HOST_NAME_ROOM].split(b".")[0]


def _server_line_fits(host: bytes, zone: bytes, kept: bytes) -> bool:
    """Whether "host[:AFPServer@zone] kept" fits the server line whole."""
    server_name = host + _ZONE_MARKER + zone if zone else host
    return len(server_name) + 1 + len(kept) <= int(_LINE_ROOM.limit)


def set_server_zone(zone: Text) -> None:
    """Makes zone the AFP server's zone in its server line (KOVAAppleSetZoneValue)."""
    call_export("KOVAAppleSetZoneValue", zone_argument(zone))


def clear_server_zone() -> None:
    """Leaves the server name without a zone (KOVAAppleClearZoneValue)."""
    check_server_line_room(b"")
    call_export("KOVAAppleClearZoneValue")
