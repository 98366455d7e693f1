"""What each option, alone or combined, changes and what it leaves alone: one host
per case, all in one run, then a second run that changes nothing."""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

from conftest import SHORT_HOST_NAME, Fleet, key_value, server_line, settings_files
from test_fleet import PRISTINE_DOCUMENT

TIME_MACHINE_FILE = "etc/kova/timemachine.conf"
ATALK_UNIT_FILE = "etc/kova/units/atalk.state"


def with_time_machine_share(root: Path, share: str) -> None:
    """Gives a sandbox a current Time Machine share, as the settings pages would have stored it."""
    path = root / TIME_MACHINE_FILE
    kept = [line for line in path.read_text().splitlines() if not line.startswith(("afp_enabled=", "afp_share="))]
    path.write_text("\n".join([*kept, "afp_enabled=yes", f"afp_share={share}"]) + "\n")


def server_zone_is(zone: str) -> Callable[[Path], None]:
    name = f"{SHORT_HOST_NAME}:AFPServer@{zone}" if zone else SHORT_HOST_NAME
    return lambda root: assert_server_name(root, name)


def assert_server_name(root: Path, name: str) -> None:
    assert server_line(root).startswith(f"{name} -transall "), server_line(root)


def appletalk_is(value: str) -> Callable[[Path], None]:
    return lambda root: assert_equal(key_value(root / "etc/kovainfo.conf", "AppleTalk"), f'"{value}"')


def time_machine_is(enabled: str, share: str | None = None) -> Callable[[Path], None]:
    def check(root: Path) -> None:
        assert_equal(key_value(root / TIME_MACHINE_FILE, "afp_enabled"), enabled)
        if share is not None:
            assert_equal(key_value(root / TIME_MACHINE_FILE, "afp_share"), share)

    return check


def with_appletalk_running(root: Path) -> None:
    """AppleTalk running as at boot: the start script starts both daemons and marks the unit active."""
    subprocess.run([str(root / "usr/kova/etc/rc.atalk")], env={**os.environ, "KOVA_ROOT": str(root)},
                   check=True, timeout=30)
    appletalk_runs(root)


def appletalk_runs(root: Path) -> None:
    assert_equal(key_value(root / ATALK_UNIT_FILE, "active"), "yes")


def no_daemon_started(root: Path) -> None:
    assert not list((root / "run").glob("*.pid")), "a daemon was restarted"


def assert_equal(got: object, expected: object) -> None:
    assert got == expected, f"got {got!r}, expected {expected!r}"


@dataclass
class Case:
    variables: dict[str, object]
    changes: list[str]
    checks: list[Callable[[Path], None]] = field(default_factory=list)
    share_before: str | None = None
    appletalk_running: bool = False


CASES = {
    # The zone alone rewrites the server line and restarts nothing.
    "zone-alone": Case({"want_zone": "Lab"}, ["zone"],
                       [server_zone_is("Lab"), appletalk_is("yes"), no_daemon_started]),
    "zone-cleared": Case({"want_zone": ""}, ["zone"], [server_zone_is(""), no_daemon_started]),
    # The switch alone keeps the server's zone.
    "appletalk-off": Case({"want_appletalk": False}, ["appletalk"],
                          [appletalk_is("no"), server_zone_is("Engineering")]),
    "zone-with-switch": Case({"want_appletalk": True, "want_zone": "Support"}, ["zone"],
                             [appletalk_is("yes"), server_zone_is("Support")], appletalk_running=True),
    "as-they-are": Case({"want_quick_disconnect": False, "want_appletalk": True, "want_zone": "Engineering",
                         "want_time_machine_share": "", "want_bonjour": False}, [], appletalk_running=True),
    # Stored as on but not running, as the bundled sandbox is: the switch goes off and on again.
    "appletalk-healed": Case({"want_appletalk": True}, ["appletalk"],
                             [appletalk_is("yes"), server_zone_is("Engineering"), appletalk_runs]),
    "nothing-declared": Case({}, []),
    "share-removed": Case({"want_time_machine_share": ""}, ["time_machine_share"],
                          [time_machine_is("no")], share_before="Backups"),
    # The share is compared exactly: another letter case is another share.
    "share-letter-case": Case({"want_time_machine_share": "backups"}, ["time_machine_share"],
                              [time_machine_is("yes", "backups")], share_before="Backups"),
    "share-kept": Case({"want_time_machine_share": "Backups"}, [], share_before="Backups"),
}


def test_each_option_changes_its_own_setting_alone(fleet: Fleet) -> None:
    for name, case in CASES.items():
        host = fleet.add_host(name, **case.variables)
        if case.share_before is not None:
            with_time_machine_share(host.root, case.share_before)
        if case.appletalk_running:
            with_appletalk_running(host.root)
    before = {host.name: settings_files(host.root) for host in fleet.hosts}

    run = fleet.play("settings.yml")
    assert run.returncode == 0, run.output
    for name, case in CASES.items():
        root = fleet.host(name).root
        assert run.results[name]["changes"] == case.changes, name
        assert run.results[name]["changed"] == bool(case.changes), name
        if not case.changes:
            assert settings_files(root) == before[name], name
        for check in case.checks:
            check(root)

    again = fleet.play("settings.yml")
    assert again.returncode == 0, again.output
    assert again.changed_hosts() == set(), again.output


def test_afp_info_reads_each_host_and_fails_a_broken_one_alone(fleet: Fleet) -> None:
    fleet.add_hosts(3)
    broken = fleet.host("afp02")
    afp_conf = broken.root / "etc/afp.conf"
    # A link to itself: every open of it fails.
    afp_conf.unlink()
    afp_conf.symlink_to("afp.conf")

    run = fleet.play("info.yml")
    assert run.failed_hosts() == {broken.name}, run.output
    for name in ("afp01", "afp03"):
        assert run.results[name]["changed"] is False
        assert run.results[name]["settings"] == PRISTINE_DOCUMENT
    failure = run.results[broken.name]
    assert failure["function"] == "KOVAAFPDisconnectQuickGet"
    assert failure["last_error"] == "0x0E01"
    assert "a file cannot be read" in failure["msg"], failure["msg"]
