# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Each function's main path over the stand-ins, and the files it leaves."""

from __future__ import annotations

import dataclasses
import socket
from collections.abc import Callable
from pathlib import Path

import pytest

import kovaafp
from conftest import snapshot, store_share_directly
from kovaafp import Zone

SERVER_LINE_TAIL = (
    ' -transall -uamlist uams_dhx.so,uams_dhx2.so -nouservol -savepassword -loginmesg "Welcome to kovanas"'
    ' -setuplog "default log_info /var/log/afpd.log"\n'
)
SHORT_HOST = socket.gethostname().split(".")[0]


def afp_conf(root: Path) -> str:
    return (root / "etc/afp.conf").read_text()


def server_line(root: Path) -> str:
    return next(line for line in (root / "usr/kova/etc/afpd.conf").read_text().splitlines(True) if "-nouservol" in line)


def kovainfo(root: Path) -> str:
    return (root / "etc/kovainfo.conf").read_text()


def unit_state(root: Path, unit: str) -> str:
    return (root / f"etc/kova/units/{unit}.state").read_text()


def running_daemons(root: Path) -> set[str]:
    return {pid_file.stem for pid_file in (root / "run").glob("*.pid")}


def test_quick_disconnect_reads_and_stores_the_disconnect_time(sandbox: Path) -> None:
    assert kovaafp.quick_disconnect() is False
    kovaafp.set_quick_disconnect(True)
    assert "disconnect time= 0\n" in afp_conf(sandbox)
    assert kovaafp.quick_disconnect() is True
    kovaafp.set_quick_disconnect(False)
    assert "disconnect time= 48\n" in afp_conf(sandbox)
    assert kovaafp.quick_disconnect() is False


def test_zones_lists_the_reported_interfaces_zones_in_file_order(sandbox: Path) -> None:
    assert kovaafp.zones() == [
        Zone("Engineering", current=True, first=True),
        Zone("Sales", current=False, first=False),
        Zone("Lab", current=False, first=False),
        Zone("Marketing", current=False, first=False),
        Zone("Support", current=False, first=False),
    ]


def test_zones_of_one_interface_and_of_none(sandbox: Path) -> None:
    assert kovaafp.zones("eth1") == [
        Zone("Marketing", current=True, first=True),
        Zone("Sales", current=False, first=False),
        Zone("Support", current=False, first=False),
    ]
    assert kovaafp.zones(b"eth1") == kovaafp.zones("eth1")
    # eth2 is configured but not reported; the empty name matches no line.
    assert kovaafp.zones("eth2") == []
    assert kovaafp.zones("") == []


def test_zones_is_a_frozen_record(sandbox: Path) -> None:
    zone = kovaafp.zones()[0]
    with pytest.raises(dataclasses.FrozenInstanceError):
        zone.name = "Other"  # type: ignore[misc]


def test_server_zone_is_set_cleared_and_marks_the_current_zone(sandbox: Path) -> None:
    assert kovaafp.server_zone() == "Engineering"
    kovaafp.set_server_zone("Sales")
    assert server_line(sandbox) == f"{SHORT_HOST}:AFPServer@Sales{SERVER_LINE_TAIL}"
    assert kovaafp.server_zone() == "Sales"
    assert [zone.name for zone in kovaafp.zones() if zone.current] == ["Sales"]
    kovaafp.clear_server_zone()
    assert server_line(sandbox) == f"{SHORT_HOST}{SERVER_LINE_TAIL}"
    assert kovaafp.server_zone() == ""
    # No zone matches: the first one counts as current.
    assert [zone.name for zone in kovaafp.zones() if zone.current] == ["Engineering"]


def test_set_appletalk_with_the_stored_value_restarts_afpd_only(sandbox: Path) -> None:
    settings_before = kovainfo(sandbox)
    kovaafp.set_appletalk(True, "Lab")
    assert server_line(sandbox) == f"{SHORT_HOST}:AFPServer@Lab{SERVER_LINE_TAIL}"
    assert kovainfo(sandbox) == settings_before
    assert running_daemons(sandbox) == {"afpd"}
    assert kovaafp.appletalk_running() is False


def test_set_appletalk_switching_stores_the_value_and_runs_the_start_script(sandbox: Path) -> None:
    kovaafp.set_appletalk(False, "")
    assert 'AppleTalk="no"\n' in kovainfo(sandbox)
    assert server_line(sandbox) == f"{SHORT_HOST}{SERVER_LINE_TAIL}"
    assert kovaafp.platform.appletalk_enabled() is False
    assert kovaafp.appletalk_running() is False
    assert running_daemons(sandbox) == {"afpd"}

    kovaafp.set_appletalk(True, "Support")
    assert 'AppleTalk="yes"\n' in kovainfo(sandbox)
    assert kovaafp.platform.appletalk_enabled() is True
    assert "active=yes\n" in unit_state(sandbox, "atalk")
    assert kovaafp.appletalk_running() is True
    assert running_daemons(sandbox) == {"afpd", "atalkd"}
    assert kovaafp.server_zone() == "Support"


def test_time_machine_share_is_set_only_over_the_matching_old_share(sandbox: Path) -> None:
    store = sandbox / "etc/kova/timemachine.conf"
    assert kovaafp.time_machine_share() is None
    # No share yet: only the empty old share matches.
    assert kovaafp.set_time_machine_share("TimeMachine", old="Projects") is False
    assert kovaafp.time_machine_share() is None
    assert kovaafp.set_time_machine_share("TimeMachine", old="") is True
    assert kovaafp.time_machine_share() == "TimeMachine"
    assert "afp_enabled=yes\n" in store.read_text() and "TimeMachine" in store.read_text()

    assert kovaafp.set_time_machine_share("Projects", old="Other") is False
    assert kovaafp.time_machine_share() == "TimeMachine"
    assert kovaafp.set_time_machine_share("Projects", old="TIMEMACHINE") is True
    assert kovaafp.time_machine_share() == "Projects"
    # Stored again over itself: True, nothing else changes.
    assert kovaafp.set_time_machine_share("Projects", old="projects") is True
    assert kovaafp.set_time_machine_share(b"Projects") is True
    assert kovaafp.time_machine_share() == "Projects"


def test_a_refused_old_share_equal_to_the_new_one_reports_false(sandbox: Path) -> None:
    kovaafp.set_time_machine_share("Projects")
    assert kovaafp.set_time_machine_share("Projects", old="Other") is False


def test_a_share_stored_longer_than_the_exports_compare_is_read_whole(sandbox: Path) -> None:
    # Longer than the exports' own 492-byte buffer and the binding's first one.
    share = "S" * 1500
    store_share_directly(sandbox, share)
    assert kovaafp.time_machine_share() == share


# Stored by another program: 10,000 bytes, its 491-byte cut in the middle of a character.
LONG_SHARE = "Ä" * 5000
REMOVALS_OF_A_LONG_SHARE: list[tuple[str, Callable[[str], bool]]] = [
    ("deleted by the name read", lambda read: kovaafp.delete_time_machine_share(read)),
    ("deleted in other letter case", lambda read: kovaafp.delete_time_machine_share(read.lower())),
    ("deleted by its first 491 bytes", lambda read: kovaafp.delete_time_machine_share(cut_share(read))),
    ("replaced by the name read", lambda read: kovaafp.set_time_machine_share("TimeMachine", old=read)),
    ("replaced by its first 491 bytes", lambda read: kovaafp.set_time_machine_share("TimeMachine", old=cut_share(read))),
]


def cut_share(share: str) -> bytes:
    return share.encode()[:491]


@pytest.mark.parametrize("removal", [call for _, call in REMOVALS_OF_A_LONG_SHARE],
                         ids=[what for what, _ in REMOVALS_OF_A_LONG_SHARE])
def test_a_long_stored_share_is_removed_or_replaced_by_the_name_read(
    sandbox: Path, removal: Callable[[str], bool]
) -> None:
    store_share_directly(sandbox, LONG_SHARE)
    read = kovaafp.time_machine_share()
    assert read == LONG_SHARE
    assert removal(read) is True
    assert kovaafp.time_machine_share() in (None, "TimeMachine")


def test_a_long_stored_share_is_neither_removed_by_another_name_nor_set_again(sandbox: Path) -> None:
    store_share_directly(sandbox, LONG_SHARE)
    before = snapshot(sandbox)
    assert kovaafp.delete_time_machine_share(LONG_SHARE[:-1]) is False
    assert kovaafp.set_time_machine_share("TimeMachine", old=LONG_SHARE + "Ä") is False
    with pytest.raises(kovaafp.RefusedValue) as refused:
        kovaafp.set_time_machine_share(LONG_SHARE, old=cut_share(LONG_SHARE))
    assert refused.value.field == "time_machine.share"
    assert snapshot(sandbox) == before


def test_delete_time_machine_share_only_removes_the_current_share(sandbox: Path) -> None:
    assert kovaafp.delete_time_machine_share("TimeMachine") is False
    kovaafp.set_time_machine_share("TimeMachine")
    assert kovaafp.delete_time_machine_share("Projects") is False
    assert kovaafp.time_machine_share() == "TimeMachine"
    assert kovaafp.delete_time_machine_share("timemachine") is True
    assert kovaafp.time_machine_share() is None
    assert "afp_enabled=no\n" in (sandbox / "etc/kova/timemachine.conf").read_text()


def test_apply_afp_page_stores_the_chosen_share_and_none_applies_nothing(sandbox: Path) -> None:
    kovaafp.apply_afp_page(None)
    assert kovaafp.time_machine_share() is None
    kovaafp.apply_afp_page("TimeMachine")
    assert kovaafp.time_machine_share() == "TimeMachine"
    kovaafp.apply_afp_page("timemachine")
    assert kovaafp.time_machine_share() == "timemachine"


def test_set_bonjour_tells_whether_it_switched(sandbox: Path) -> None:
    assert kovaafp.platform.bonjour_enabled() is False
    assert kovaafp.set_bonjour(False) is False
    assert kovaafp.set_bonjour(True) is True
    assert unit_state(sandbox, "bonjour") == "enabled=yes\nactive=yes\n"
    assert kovaafp.platform.bonjour_enabled() is True
    assert kovaafp.set_bonjour(True) is False
    assert kovaafp.set_bonjour(False) is True
    assert unit_state(sandbox, "bonjour") == "enabled=no\nactive=no\n"
    events = [line.split("\t")[3] for line in (sandbox / "var/log/kova/events.log").read_text().splitlines()]
    assert events == ["0x11800508", "0x11800509"]
