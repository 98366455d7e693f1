# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""A failed export raises kovaafp.Error naming it, with the last error of the calling thread."""

from __future__ import annotations

import os
import pickle
from collections.abc import Callable
from pathlib import Path

import pytest

import kovaafp

READ_FAILED = 0x0E01
NOT_FOUND = 0x0E03
PATH_REFUSED = 0x0E09


def make_folder(root: Path, name: str) -> None:
    (root / name).unlink()
    (root / name).mkdir()


def make_link(root: Path, name: str) -> None:
    # Readers follow it; writers refuse to write through it.
    path = root / name
    path.rename(path.with_name(path.name + ".real"))
    path.symlink_to(path.name + ".real")


def remove(root: Path, name: str) -> None:
    (root / name).unlink()


def empty(root: Path, name: str) -> None:
    (root / name).write_bytes(b"")


def with_time_machine_share(breaking: Callable[[Path, str], None]) -> Callable[[Path, str], None]:
    def prepare(root: Path, name: str) -> None:
        kovaafp.set_time_machine_share("TimeMachine")
        breaking(root, name)

    return prepare


AFP_CONF = "etc/afp.conf"
AFPD_CONF = "usr/kova/etc/afpd.conf"
SETTINGS = "etc/kovainfo.conf"
TIME_MACHINE = "etc/kova/timemachine.conf"
BONJOUR_UNIT = "etc/kova/units/bonjour.state"

# (what breaks, the file, the call, the export named, its last error)
FAILURES: list[tuple[Callable[[Path, str], None], str, Callable[[], object], str, int | None]] = [
    (make_folder, AFP_CONF, kovaafp.quick_disconnect, "KOVAAFPDisconnectQuickGet", READ_FAILED),
    (make_link, AFP_CONF, lambda: kovaafp.set_quick_disconnect(True), "KOVAAFPDisconnectQuickSet", PATH_REFUSED),
    (remove, AFPD_CONF, kovaafp.zones, "KOVAAppleZoneGet", NOT_FOUND),
    (empty, "etc/kova/interfaces", kovaafp.zones, "KOVAAppleZoneGet", None),
    (make_folder, "usr/kova/etc/atalkd.conf", kovaafp.zones, "KOVAAppleZoneGet", None),
    (remove, AFPD_CONF, kovaafp.server_zone, "KOVAAppleGetZoneValue", NOT_FOUND),
    (remove, AFPD_CONF, lambda: kovaafp.set_server_zone("Sales"), "KOVAAppleSetZoneValue", NOT_FOUND),
    (remove, AFPD_CONF, kovaafp.clear_server_zone, "KOVAAppleClearZoneValue", NOT_FOUND),
    (remove, AFPD_CONF, lambda: kovaafp.set_appletalk(True, "Sales"), "KOREAppleSetZone", NOT_FOUND),
    (make_folder, SETTINGS, lambda: kovaafp.set_appletalk(False, "Sales"), "KOREAppleSetZone", READ_FAILED),
    (make_folder, TIME_MACHINE, kovaafp.time_machine_share, "KOVAAFPTimeMachineGet", READ_FAILED),
    (make_folder, TIME_MACHINE, lambda: kovaafp.set_time_machine_share("A"), "KOVAAFPTimeMachineGet", READ_FAILED),
    (make_link, TIME_MACHINE, lambda: kovaafp.set_time_machine_share("A"), "KOVAAFPTimeMachineSet", PATH_REFUSED),
    (
        with_time_machine_share(make_link),
        TIME_MACHINE,
        lambda: kovaafp.delete_time_machine_share("TimeMachine"),
        "KOVAAFPTimeMachineDel",
        PATH_REFUSED,
    ),
    (make_link, TIME_MACHINE, lambda: kovaafp.apply_afp_page("A"), "KOVAUISetAFP", PATH_REFUSED),
    (make_link, BONJOUR_UNIT, lambda: kovaafp.set_bonjour(True), "KOVAUISetBonjourSupport", None),
    (make_folder, SETTINGS, kovaafp.platform.appletalk_enabled, "KORECFileGetKeyValue", READ_FAILED),
]


@pytest.mark.parametrize(
    ("breaking", "name", "call", "function", "last_error"),
    FAILURES,
    ids=[f"{function}-{breaking.__name__}-{os.path.basename(name)}" for breaking, name, _, function, _ in FAILURES],
)
def test_a_failed_export_raises_error(
    sandbox: Path,
    breaking: Callable[[Path, str], None],
    name: str,
    call: Callable[[], object],
    function: str,
    last_error: int | None,
) -> None:
    breaking(sandbox, name)
    with pytest.raises(kovaafp.Error) as raised:
        call()
    assert (raised.value.function, raised.value.result, raised.value.last_error) == (function, -1, last_error)
    assert str(raised.value).startswith(f"{function} failed (result -1)")


def test_a_success_after_a_failure_leaves_no_stale_last_error(sandbox: Path) -> None:
    make_link(sandbox, AFP_CONF)
    with pytest.raises(kovaafp.Error):
        kovaafp.set_quick_disconnect(True)
    make_folder(sandbox, "usr/kova/etc/atalkd.conf")
    # This failure records no last error of its own: the earlier one must not show through.
    with pytest.raises(kovaafp.Error) as raised:
        kovaafp.zones()
    assert raised.value.last_error is None


def test_error_survives_pickling() -> None:
    error = kovaafp.Error("KOVAAppleSetZoneValue", -1, NOT_FOUND)
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.function, copy.result, copy.last_error, str(copy)) == (
        error.function,
        error.result,
        error.last_error,
        str(error),
    )
