"""The AppleTalk zone list and the zone the AFP server announces itself in."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass

from ._calls import call_export
from ._library import ZONE_CURRENT, ZONE_FIRST, ZoneList, libraries
from ._text import Text, from_c, to_c

# The core library's longest line with its terminator: no zone of the server line is longer.
_SERVER_LINE_SIZE = 2048
# What ends the server name or the line; the zone writer refuses it.
_ZONE_BREAKERS = b" \t\r\n"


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
    interface_name = None if interface is None else to_c(interface, "interface")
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
    """A zone for the server name; ValueError for one the zone writer refuses."""
    data = to_c(zone, "zone")
    if any(byte in _ZONE_BREAKERS for byte in data):
        raise ValueError(f"zone {zone!r} holds a blank, tab or line end, which would split the server line")
    return data


def set_server_zone(zone: Text) -> None:
    """Makes zone the AFP server's zone in its server line (KOVAAppleSetZoneValue)."""
    call_export("KOVAAppleSetZoneValue", zone_argument(zone))


def clear_server_zone() -> None:
    """Leaves the server name without a zone (KOVAAppleClearZoneValue)."""
    call_export("KOVAAppleClearZoneValue")
