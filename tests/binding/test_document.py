# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings document and the two settings read from the platform."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any

import pytest

import kovaafp
from sandbox_document import bundled_sandbox_document


def test_the_document_of_the_bundled_sandbox(sandbox: Path) -> None:
    document = kovaafp.settings_document()
    assert document == bundled_sandbox_document(daemons_running=False)
    assert type(document) is dict
    # What a web API sends as it is.
    assert json.loads(json.dumps(document)) == document


def test_the_document_follows_every_change(sandbox: Path) -> None:
    kovaafp.set_quick_disconnect(True)
    kovaafp.set_server_zone(b"Caf\x8e")
    kovaafp.set_time_machine_share("TimeMachine")
    kovaafp.set_bonjour(True)
    (sandbox / "etc/kova/units/atalk.state").write_text("enabled=yes\nactive=yes\n")
    (sandbox / "etc/kovainfo.conf").write_text('AppleTalk="no"\n')
    document = kovaafp.settings_document()
    assert document["quick_disconnect"] is True
    assert document["appletalk"]["enabled"] is False
    assert document["appletalk"]["running"] is True
    assert document["appletalk"]["server_zone"] == "Caf\udc8e"
    assert document["time_machine"] == {"share": "TimeMachine"}
    assert document["bonjour"] == {"enabled": True}


@pytest.mark.parametrize(
    ("settings", "enabled"),
    [
        ('AppleTalk="yes"\n', True),
        ("AppleTalk=yes\n", True),
        ('AppleTalk="YeS"\r\n', True),
        ('AppleTalk="no"\n', False),
        ('AppleTalk=""\n', False),
        ('AppleTalk="yes please"\n', False),
        ('Model="KN-4200"\n', False),
        ('# AppleTalk="yes"\n', False),
        ("", False),
    ],
)
def test_appletalk_enabled_reads_the_switch_as_the_start_script_does(
    sandbox: Path, settings: str, enabled: bool
) -> None:
    (sandbox / "etc/kovainfo.conf").write_text(settings)
    assert kovaafp.platform.appletalk_enabled() is enabled


def test_appletalk_enabled_without_the_settings_file_is_off(sandbox: Path) -> None:
    (sandbox / "etc/kovainfo.conf").unlink()
    assert kovaafp.platform.appletalk_enabled() is False


@pytest.mark.parametrize(
    ("state", "enabled"),
    [("enabled=yes\nactive=no\n", True), ("enabled=no\nactive=yes\n", False), (None, False)],
)
def test_bonjour_enabled_is_the_units_enable_status(sandbox: Path, state: str | None, enabled: bool) -> None:
    unit = sandbox / "etc/kova/units/bonjour.state"
    if state is None:
        unit.unlink()
    else:
        unit.write_text(state)
    assert kovaafp.platform.bonjour_enabled() is enabled


def test_a_part_that_cannot_be_read_hides_only_itself_when_read_in_parts(sandbox: Path) -> None:
    whole: dict[str, Any] = dict(kovaafp.settings_document())
    settings = sandbox / "etc/kova/timemachine.conf"
    settings.write_bytes(settings.read_bytes().replace(b"afp_enabled=no", b"afp_enabled=yes")
                         + b"afp_share=Time\x01Machine\n")  # a control character: the platform refuses to read it back
    with pytest.raises(kovaafp.Error):
        kovaafp.settings_document()
    document, unreadable = kovaafp.settings_document_in_parts()
    assert document == {**whole, "time_machine": None}
    assert [(part["part"], part["function"], part["last_error"]) for part in unreadable] == [
        ("time_machine", "KOVAAFPTimeMachineGet", 0x0E01)]



def test_a_document_of_which_no_part_can_be_read_raises_the_first_failure(
        sandbox: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    from kovaafp import _document

    def failing(function: str) -> Any:
        def read() -> None:
            raise kovaafp.Error(function, -1, 0x0E01)
        return read

    monkeypatch.setattr(_document, "_PARTS", {part: failing(f"read of {part}") for part in _document._PARTS})
    with pytest.raises(kovaafp.Error) as failure:
        kovaafp.settings_document_in_parts()
    assert failure.value.function == "read of quick_disconnect"
