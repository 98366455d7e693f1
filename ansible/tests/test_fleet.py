"""A fleet of 24 local hosts, each with its own sandbox root, run with forks=8."""

from __future__ import annotations

from pathlib import Path

from conftest import PRISTINE_SANDBOX, SHORT_HOST_NAME, Fleet, key_value, server_line, settings_files

FLEET_SIZE = 24

# Every one of these differs from the bundled sandbox.
FLEET_SETTINGS = dict(
    want_quick_disconnect=True,
    want_appletalk=False,
    want_zone="Sales",
    want_time_machine_share="TimeMachine",
    want_bonjour=True,
)
ALL_CHANGES = ["quick_disconnect", "appletalk", "zone", "time_machine_share", "bonjour"]


def zone_list(current: str) -> list[dict]:
    names = ["Engineering", "Sales", "Lab", "Marketing", "Support"]
    return [{"name": name, "current": name == current, "first": index == 0}
            for index, name in enumerate(names)]


PRISTINE_DOCUMENT = {
    "quick_disconnect": False,
    "appletalk": {"enabled": True, "running": False, "server_zone": "Engineering",
                  "zones": zone_list("Engineering")},
    "time_machine": {"share": None},
    "bonjour": {"enabled": False},
    "daemons": {"afpd": False, "atalkd": False},
}
FLEET_DOCUMENT = {
    "quick_disconnect": True,
    "appletalk": {"enabled": False, "running": False, "server_zone": "Sales", "zones": zone_list("Sales")},
    "time_machine": {"share": "TimeMachine"},
    "bonjour": {"enabled": True},
    # Switched off, the start script starts afpd alone.
    "daemons": {"afpd": True, "atalkd": False},
}


def assert_files_hold_fleet_settings(root: Path) -> None:
    assert key_value(root / "etc/afp.conf", "disconnect time") == "0"
    assert key_value(root / "etc/kovainfo.conf", "AppleTalk") == '"no"'
    assert server_line(root).startswith(f"{SHORT_HOST_NAME}:AFPServer@Sales -transall "), server_line(root)
    time_machine = root / "etc/kova/timemachine.conf"
    assert key_value(time_machine, "afp_enabled") == "yes"
    assert key_value(time_machine, "afp_share") == "TimeMachine"
    assert key_value(root / "etc/kova/units/bonjour.state", "enabled") == "yes"
    assert "Bonjour Printer Broadcast" in (root / "var/log/kova/events.log").read_text()


def host_names(fleet: Fleet) -> set[str]:
    return {host.name for host in fleet.hosts}


def test_first_run_changes_every_host_and_a_second_run_none(fleet: Fleet) -> None:
    fleet.add_hosts(FLEET_SIZE, **FLEET_SETTINGS)

    first = fleet.play("settings.yml")
    assert first.returncode == 0, first.output
    assert first.changed_hosts() == host_names(fleet), first.output
    for host in fleet.hosts:
        assert first.results[host.name]["changes"] == ALL_CHANGES
        assert first.results[host.name]["settings"] == FLEET_DOCUMENT
        assert_files_hold_fleet_settings(host.root)

    files_after_first = {host.name: settings_files(host.root) for host in fleet.hosts}
    second = fleet.play("settings.yml")
    assert second.returncode == 0, second.output
    assert second.changed_hosts() == set(), second.output
    for host in fleet.hosts:
        assert second.results[host.name]["changes"] == []
        assert settings_files(host.root) == files_after_first[host.name], host.name


def test_check_mode_reports_every_change_and_writes_nothing(fleet: Fleet) -> None:
    fleet.add_hosts(FLEET_SIZE, **FLEET_SETTINGS)

    run = fleet.play("settings.yml", "--check")
    assert run.returncode == 0, run.output
    assert run.changed_hosts() == host_names(fleet), run.output
    pristine = settings_files(PRISTINE_SANDBOX)
    for host in fleet.hosts:
        assert run.results[host.name]["changes"] == ALL_CHANGES
        assert run.results[host.name]["settings"] == FLEET_DOCUMENT
        assert settings_files(host.root) == pristine, host.name
        assert not list((host.root / "run").glob("*.pid")), f"{host.name}: a daemon was started"


def test_diff_gives_the_settings_document_before_and_after(fleet: Fleet) -> None:
    fleet.add_hosts(2, **FLEET_SETTINGS)

    checked = fleet.play("settings.yml", "--check", "--diff")
    applied = fleet.play("settings.yml", "--diff")
    assert checked.returncode == 0 and applied.returncode == 0, checked.output + applied.output
    for host in fleet.hosts:
        assert checked.results[host.name]["diff"] == {"before": PRISTINE_DOCUMENT, "after": FLEET_DOCUMENT}
        assert applied.results[host.name]["diff"] == {"before": PRISTINE_DOCUMENT, "after": FLEET_DOCUMENT}
    # The human output shows both sides of each change.
    assert '-    "quick_disconnect": false,' in applied.output, applied.output
    assert '+    "quick_disconnect": true,' in applied.output, applied.output

    unchanged = fleet.play("settings.yml", "--diff")
    for host in fleet.hosts:
        assert unchanged.results[host.name]["diff"] == {"before": FLEET_DOCUMENT, "after": FLEET_DOCUMENT}


def test_a_broken_sandbox_fails_its_host_alone(fleet: Fleet) -> None:
    fleet.add_hosts(FLEET_SIZE, **FLEET_SETTINGS)
    broken = fleet.host("afp07")
    (broken.root / "usr/kova/etc/rc.atalk").unlink()

    run = fleet.play("settings.yml")
    assert run.returncode != 0
    assert run.failed_hosts() == {broken.name}, run.output
    assert run.changed_hosts() == host_names(fleet), run.output
    for host in fleet.hosts:
        if host is not broken:
            assert_files_hold_fleet_settings(host.root)

    failure = run.results[broken.name]
    assert failure["function"] == "KOREAppleSetZone"
    assert failure["last_error"] == "0x0E07"
    assert "KOREAppleSetZone" in failure["msg"], failure["msg"]
    assert "0x0E07" in failure["msg"] and "a program cannot be run" in failure["msg"], failure["msg"]
    # What ran before the failing call stays changed, and so does what the failing call stored.
    assert failure["changes"] == ["quick_disconnect", "appletalk", "zone"]
    assert failure["partly_done"] is True
    assert key_value(broken.root / "etc/afp.conf", "disconnect time") == "0"
    assert key_value(broken.root / "etc/kova/units/bonjour.state", "enabled") == "no"


INVALID_OPTIONS = {
    # host: (its variables, words of the message)
    "bad01": ({"want_zone": "Sales Lab"}, "zone: a zone cannot hold a double quote, blank"),
    "bad02": ({"want_zone": "Sales\tLab"}, "zone: a zone cannot hold a double quote, blank"),
    "bad03": ({"want_quick_disconnect": "maybe"}, "quick_disconnect"),
    "bad04": ({"want_bonjour": "sometimes", "want_quick_disconnect": True}, "bonjour"),
    "bad05": ({"kova_root": "relative/sandbox", "want_quick_disconnect": True}, "absolute"),
    "bad06": ({"want_time_machine_share": "Time\u0000Machine"}, "time_machine_share: a share cannot hold a NUL"),
}


def test_invalid_options_fail_before_any_call(fleet: Fleet) -> None:
    for name, (variables, _) in INVALID_OPTIONS.items():
        fleet.add_host(name, **variables)
    missing_root = fleet.add_host("missing", want_quick_disconnect=True)
    missing_root.variables["kova_root"] = str(missing_root.root / "nowhere")

    run = fleet.play("settings.yml")
    assert run.failed_hosts() == set(INVALID_OPTIONS) | {missing_root.name}, run.output
    for name, (_, words) in INVALID_OPTIONS.items():
        assert words in run.results[name]["msg"], (name, run.results[name]["msg"])
    assert "not a folder" in run.results[missing_root.name]["msg"]
    pristine = settings_files(PRISTINE_SANDBOX)
    for host in fleet.hosts:
        assert settings_files(host.root) == pristine, host.name
        # Not even a read: a read would have taken a lock under run/.
        assert not (host.root / "run").exists(), host.name
