# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Texts in and out: any byte survives, bytes are accepted, refused input writes nothing."""

from __future__ import annotations

import socket
from collections.abc import Callable
from pathlib import Path

import pytest

import kovaafp
from conftest import snapshot

HIGH_BYTES = bytes(range(0x80, 0x100))
# Zone records hold 35 bytes: the high bytes in four zones of 32.
HIGH_BYTE_ZONES = [HIGH_BYTES[start : start + 32] for start in range(0, len(HIGH_BYTES), 32)]


def server_line(root: Path) -> bytes:
    return next(line for line in (root / "usr/kova/etc/afpd.conf").read_bytes().splitlines() if b"-nouservol" in line)


def test_zone_names_with_high_bytes_survive_a_read_and_a_write_back(sandbox: Path) -> None:
    (sandbox / "usr/kova/etc/atalkd.conf").write_bytes(
        b"eth0 -seed -zone " + b" -zone ".join(HIGH_BYTE_ZONES) + b"\n"
    )
    listed = kovaafp.zones()
    assert [zone.name.encode("utf-8", "surrogateescape") for zone in listed] == HIGH_BYTE_ZONES
    for zone in listed:
        kovaafp.set_server_zone(zone.name)
        server_name = server_line(sandbox).split(b" ")[0]
        assert server_name.partition(b":AFPServer@")[2] == zone.name.encode("utf-8", "surrogateescape")
        assert kovaafp.server_zone() == zone.name
        assert [marked.name for marked in kovaafp.zones() if marked.current] == [zone.name]


MAC_ROMAN_SHARE = b"Caf\x8e Sicherung"  # stored by another program in an old encoding


def store_share_not_utf8(root: Path) -> Path:
    settings = root / "etc/kova/timemachine.conf"
    settings.write_bytes(settings.read_bytes().replace(b"afp_enabled=no", b"afp_enabled=yes")
                         + b"afp_share=" + MAC_ROMAN_SHARE + b"\n")
    return settings


def afp_lines(settings: Path) -> list[bytes]:
    return [line for line in settings.read_bytes().splitlines() if line.startswith(b"afp_")]


# (what mends it, the AFP lines it leaves)
MENDS: list[tuple[str, Callable[[str], object], list[bytes]]] = [
    ("replaced, the old share named", lambda shown: kovaafp.set_time_machine_share("Café", old=shown),
     [b"afp_enabled=yes", "afp_share=Café".encode()]),
    ("replaced by its bytes", lambda shown: kovaafp.set_time_machine_share("Café", old=MAC_ROMAN_SHARE),
     [b"afp_enabled=yes", "afp_share=Café".encode()]),
    ("deleted", kovaafp.delete_time_machine_share, [b"afp_enabled=no"]),
]


@pytest.mark.parametrize(("mend", "lines"), [m[1:] for m in MENDS], ids=[m[0] for m in MENDS])
def test_a_stored_share_that_is_not_utf8_is_shown_and_mended_under_the_zone_rule(
        sandbox: Path, mend: Callable[[str], object], lines: list[bytes]) -> None:
    settings = store_share_not_utf8(sandbox)
    shown = kovaafp.settings_document()["time_machine"]["share"]
    assert shown == "Caf\udc8e Sicherung" and shown == kovaafp.time_machine_share()
    assert mend(shown) is True
    assert afp_lines(settings) == lines


def test_a_stored_share_that_is_not_utf8_stays_when_named_otherwise_and_none_is_added(sandbox: Path) -> None:
    settings = store_share_not_utf8(sandbox)
    stored = afp_lines(settings)
    assert kovaafp.set_time_machine_share("Other", old="Café Sicherung") is False  # its UTF-8 form is another name
    assert kovaafp.delete_time_machine_share("CAF\udc8e SICHERUNG") is False  # bytes compare exactly
    with pytest.raises(kovaafp.Error) as refused:
        kovaafp.set_time_machine_share(b"Caf\x8f")  # nothing new is stored that is not UTF-8
    assert refused.value.function == "KOVAAFPTimeMachineSet"
    assert afp_lines(settings) == stored


def test_utf8_names_read_as_plain_text(sandbox: Path) -> None:
    kovaafp.set_server_zone("Büro")
    assert b":AFPServer@B\xc3\xbcro " in server_line(sandbox) + b" "
    assert kovaafp.server_zone() == "Büro"
    kovaafp.set_time_machine_share("Sicherung-Ä")
    assert kovaafp.time_machine_share() == "Sicherung-Ä"


def test_bytes_go_in_wherever_a_text_does(sandbox: Path) -> None:
    kovaafp.set_server_zone(b"Sales")
    assert kovaafp.server_zone() == "Sales"
    assert kovaafp.set_time_machine_share(b"TimeMachine", old=b"") is True
    assert kovaafp.delete_time_machine_share(b"TimeMachine") is True
    kovaafp.apply_afp_page(b"Projects")
    assert kovaafp.time_machine_share() == "Projects"


REFUSED_VALUES: list[tuple[str, Callable[[], object]]] = [
    ("a NUL in the zone", lambda: kovaafp.set_server_zone("Sa\0les")),
    ("a NUL in bytes", lambda: kovaafp.set_server_zone(b"Sa\0les")),
    ("a blank in the zone", lambda: kovaafp.set_server_zone("Sales Floor")),
    ("a tab in the zone", lambda: kovaafp.set_server_zone("Sales\tFloor")),
    ("a newline in the zone", lambda: kovaafp.set_server_zone("Sales\n-nouservol")),
    ("a carriage return in the zone", lambda: kovaafp.set_server_zone(b"Sales\r")),
    ("a blank in the AppleTalk zone", lambda: kovaafp.set_appletalk(False, "Sales Floor")),
    ("a NUL in the AppleTalk zone", lambda: kovaafp.set_appletalk(False, "\0")),
    ("a NUL in the interface", lambda: kovaafp.zones("eth0\0")),
    ("a NUL in the share", lambda: kovaafp.set_time_machine_share("Time\0Machine")),
    ("a NUL in the old share", lambda: kovaafp.set_time_machine_share("TimeMachine", old="\0")),
    ("a NUL in the share to delete", lambda: kovaafp.delete_time_machine_share("\0")),
    ("a NUL in the page's share", lambda: kovaafp.apply_afp_page("A\0")),
    ("a lone surrogate", lambda: kovaafp.set_time_machine_share("\ud800")),
    ("a double quote in the zone", lambda: kovaafp.set_server_zone('"Sales"')),
    ("a zone longer than a zone record holds", lambda: kovaafp.set_server_zone("Z" * 36)),
    ("a long zone for the AppleTalk switch", lambda: kovaafp.set_appletalk(True, "Z" * 2000)),
    ("an empty share to set", lambda: kovaafp.set_time_machine_share("")),
    ("a share longer than the exports compare", lambda: kovaafp.set_time_machine_share("S" * 492)),
    ("an empty share for the page", lambda: kovaafp.apply_afp_page("")),
    ("a long share for the page", lambda: kovaafp.apply_afp_page(b"S" * 492)),
]

WRONG_TYPES: list[tuple[str, Callable[[], object]]] = [
    ("an int for a switch", lambda: kovaafp.set_quick_disconnect(1)),  # type: ignore[arg-type]
    ("None for a switch", lambda: kovaafp.set_bonjour(None)),  # type: ignore[arg-type]
    ("a text for the AppleTalk switch", lambda: kovaafp.set_appletalk("yes", "Sales")),  # type: ignore[arg-type]
    ("None for the AppleTalk zone", lambda: kovaafp.set_appletalk(True, None)),  # type: ignore[arg-type]
    ("an int for a zone", lambda: kovaafp.set_server_zone(5)),  # type: ignore[arg-type]
    ("None for a zone", lambda: kovaafp.set_server_zone(None)),  # type: ignore[arg-type]
    ("a bytearray for an interface", lambda: kovaafp.zones(bytearray(b"eth0"))),  # type: ignore[arg-type]
    ("a path for a share", lambda: kovaafp.set_time_machine_share(Path("TM"))),  # type: ignore[arg-type]
    ("an int for the old share", lambda: kovaafp.set_time_machine_share("TM", old=0)),  # type: ignore[arg-type]
    ("None for the share to delete", lambda: kovaafp.delete_time_machine_share(None)),  # type: ignore[arg-type]
    ("a list for the page's share", lambda: kovaafp.apply_afp_page(["TM"])),  # type: ignore[arg-type]
]


@pytest.mark.parametrize(
    ("exception", "call"),
    [(kovaafp.RefusedValue, call) for _, call in REFUSED_VALUES]
    + [(kovaafp.RefusedType, call) for _, call in WRONG_TYPES],
    ids=[what for what, _ in REFUSED_VALUES + WRONG_TYPES],
)
def test_refused_input_raises_before_any_call_and_writes_nothing(
    sandbox: Path, exception: type[Exception], call: Callable[[], object]
) -> None:
    before = snapshot(sandbox)
    with pytest.raises(exception) as refused:
        call()
    assert isinstance(refused.value, kovaafp.Refusal)
    assert snapshot(sandbox) == before
    assert not (sandbox / "run").exists() or not list((sandbox / "run").glob("*.pid"))


def test_the_longest_values_the_rules_let_through_are_stored_and_read_back(sandbox: Path) -> None:
    (sandbox / "usr/kova/etc/atalkd.conf").write_text(f"eth0 -zone Other -zone {'Z' * 35}\n")
    kovaafp.set_server_zone("Z" * 35)
    assert kovaafp.server_zone() == "Z" * 35
    assert [zone.name for zone in kovaafp.zones() if zone.current] == ["Z" * 35]
    assert kovaafp.set_time_machine_share("S" * 491) is True
    assert kovaafp.delete_time_machine_share("S" * 491) is True


def test_a_zone_is_refused_when_the_server_line_would_not_fit(sandbox: Path) -> None:
    afpd_conf = sandbox / "usr/kova/etc/afpd.conf"
    host = socket.gethostname().split(".")[0]
    # The line holds 2047 characters: this rest leaves room for a zone of 12 exactly.
    room_for_rest = 2047 - len(f"{host}:AFPServer@{'Z' * 12} ")
    rest = "-nouservol " + "o" * (room_for_rest - len("-nouservol \n")) + "\n"
    afpd_conf.write_text(f"old {rest}")
    kovaafp.set_server_zone("Z" * 12)
    assert server_line(sandbox) == f"{host}:AFPServer@{'Z' * 12} {rest}".rstrip("\n").encode()
    before = snapshot(sandbox)
    with pytest.raises(kovaafp.RefusedValue) as refused:
        kovaafp.set_server_zone("Z" * 13)
    assert (refused.value.field, refused.value.reason) == (
        "appletalk.server_zone", "the server line would not fit in 2047 characters with this zone")
    with pytest.raises(kovaafp.RefusedValue):
        kovaafp.set_appletalk(True, "Z" * 13)
    assert snapshot(sandbox) == before


def test_check_value_names_the_field_and_the_table_words() -> None:
    with pytest.raises(kovaafp.RefusedValue) as refused:
        kovaafp.check_value("appletalk.server_zone", "Sales Floor")
    assert refused.value.field == "appletalk.server_zone"
    assert refused.value.reason.startswith("a zone cannot hold a double quote, blank, tab")
    assert str(refused.value).startswith("appletalk.server_zone: a zone cannot hold")
    with pytest.raises(kovaafp.RefusedType) as wrong:
        kovaafp.check_value("bonjour.enabled", "yes")
    assert (wrong.value.field, wrong.value.reason) == ("bonjour.enabled", "must be true or false")
    kovaafp.check_value("time_machine.old_share", "S" * 10_000)
    kovaafp.check_value("appletalk.server_zone", "")
    with pytest.raises(KeyError):
        kovaafp.check_value("no.such_field", "x")
