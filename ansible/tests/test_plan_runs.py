"""afp_settings on the binding's planner: a half-failed run told step by step, the next run
healing the host, backups of the files a run changes, check mode's plan, and the preview
play of docs/ansible.md."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest
import yaml

from conftest import PRISTINE_SANDBOX, REPOSITORY, Fleet, Host, key_value, settings_files
from start_script_faults import FAULTS, restore_start_script
from test_fleet import FLEET_SETTINGS

START_SCRIPT = "usr/kova/etc/rc.atalk"
# The road: a host with AppleTalk off is asked to switch it on while its start script is gone.
SWITCH_ON = dict(want_quick_disconnect=True, want_appletalk=True, want_zone="Sales", want_bonjour=True)


def calls(steps: list[dict]) -> list[tuple[str, list]]:
    return [(step["export"], step["arguments"]) for step in steps]


def with_appletalk_off(host: Host) -> None:
    settings = host.root / "etc/kovainfo.conf"
    settings.write_text(settings.read_text().replace('AppleTalk="yes"', 'AppleTalk="no"'))


def test_a_half_failed_run_tells_what_was_done_and_the_next_run_heals_the_host(fleet: Fleet) -> None:
    host = fleet.add_host("afp01", **SWITCH_ON)
    with_appletalk_off(host)
    (host.root / START_SCRIPT).unlink()

    failed = fleet.play("settings.yml").results[host.name]
    assert failed.get("failed") is True, failed
    # The same steps done and not done as the binding's own apply of this document.
    assert failed["changed"] is True
    # The failed call stored the switch and the zone before its start script could not run.
    assert failed["changes"] == ["quick_disconnect", "appletalk", "zone"]
    assert failed["partly_done"] is True
    assert calls(failed["done"]) == [("KOVAAFPDisconnectQuickSet", [1])]
    assert calls([failed["failed_step"]]) == [("KOREAppleSetZone", ["yes", "Sales"])]
    assert calls(failed["not_done"]) == [("KOVAUISetBonjourSupport", [1])]
    assert (failed["function"], failed["last_error"]) == ("KOREAppleSetZone", "0x0E07")
    assert "KOREAppleSetZone" in failed["msg"] and "a program cannot be run" in failed["msg"], failed["msg"]
    assert (failed["settings"]["appletalk"]["enabled"], failed["settings"]["appletalk"]["running"]) == (True, False)
    assert key_value(host.root / "etc/kovainfo.conf", "AppleTalk") == '"yes"'

    shutil.copy2(PRISTINE_SANDBOX / START_SCRIPT, host.root / START_SCRIPT)
    healed = fleet.play("settings.yml").results[host.name]
    assert not healed.get("failed"), healed
    assert healed["changed"] is True
    assert healed["changes"] == ["appletalk", "bonjour"]
    assert calls(healed["done"]) == [("KOREAppleSetZone", ["no", "Sales"]), ("KOREAppleSetZone", ["yes", "Sales"]),
                                     ("KOVAUISetBonjourSupport", [1])]
    assert [step["heals"] for step in healed["done"]] == [True, True, False]
    assert healed["settings"]["appletalk"]["running"] is True

    converged = fleet.play("settings.yml").results[host.name]
    assert (converged["changed"], converged["changes"], converged["plan"]["steps"]) == (False, [], [])


def settle(host: Host, switch_on: bool) -> None:
    """The host as at boot: the switch stored, the start script run, the daemons up."""
    settings = host.root / "etc/kovainfo.conf"
    stored = '"yes"' if switch_on else '"no"'
    settings.write_text(re.sub(r'^AppleTalk=.*$', f"AppleTalk={stored}", settings.read_text(), flags=re.MULTILINE))
    subprocess.run([str(host.root / "usr/kova/etc/rc.atalk")], env={**os.environ, "KOVA_ROOT": str(host.root)},
                   check=True, timeout=30)


@pytest.mark.timeout(300)
def test_the_start_script_faults_fail_the_task_as_changed_and_the_next_run_heals(fleet: Fleet) -> None:
    hosts = {}
    for number, fault in enumerate(FAULTS):
        host = fleet.add_host(f"afp{number:02d}", want_appletalk=fault.switch_on, want_zone="Sales")
        settle(host, not fault.switch_on)
        fault.breaks(host.root)
        hosts[host.name] = (host, fault)

    failed = fleet.play("settings.yml").results
    for name, (host, fault) in hosts.items():
        result = failed[name]
        # The switch, the first step, changed the host before it failed.
        assert (result.get("failed"), result["changed"], result["partly_done"]) == (True, True, True), (fault, result)
        assert result["not_running"] == list(fault.not_running), (fault, result)
        assert all(f"{daemon} does not run" in result["msg"] for daemon in fault.not_running), result["msg"]
        assert result["settings"]["daemons"]["afpd"] is False
        assert result["settings"]["appletalk"]["enabled"] is fault.switch_on
        assert {change["field"] for change in result["failed_step_changes"]} >= {"appletalk.enabled", "daemons.afpd"}
        restore_start_script(host.root)

    healed = fleet.play("settings.yml").results
    for name, (host, fault) in hosts.items():
        result = healed[name]
        assert not result.get("failed") and result["changed"] is True, (fault, result)
        assert [step["arguments"][0] for step in result["done"]] == list(fault.heal), (fault, result)
        assert all(step["heals"] and step["action"] == fault.action for step in result["done"]), result
        assert result["settings"]["daemons"] == {"afpd": True, "atalkd": fault.switch_on}

    converged = fleet.play("settings.yml").results
    for name in hosts:
        assert (converged[name]["changed"], converged[name]["plan"]["steps"]) == (False, []), converged[name]


BACKUP_NAME = re.compile(r"^(?P<original>.+)\.\d+\.\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d~$")


def test_backup_keeps_a_copy_of_every_file_the_run_changes(fleet: Fleet) -> None:
    host = fleet.add_host("afp01", want_backup=True, **FLEET_SETTINGS)
    pristine = settings_files(host.root)

    checked = fleet.play("settings.yml", "--check").results[host.name]
    assert "backup_files" not in checked and settings_files(host.root) == pristine

    run = fleet.play("settings.yml").results[host.name]
    assert run["changed"] is True, run
    planned = {path for step in run["plan"]["steps"] for path in step["files"]}
    originals = {}
    for backup in run["backup_files"]:
        named = BACKUP_NAME.match(backup)
        assert named, backup
        original = Path(named["original"]).relative_to(host.root)
        originals[str(original)] = Path(backup).read_bytes()
    # Each file the plan changes that existed has its copy as it was before the run.
    assert set(originals) == {path.lstrip("/") for path in planned} & set(pristine), (planned, originals)
    assert set(originals) == {"etc/afp.conf", "usr/kova/etc/afpd.conf", "etc/kovainfo.conf",
                              "etc/kova/timemachine.conf", "etc/kova/units/bonjour.state"}
    assert originals == {path: pristine[path] for path in originals}

    again = fleet.play("settings.yml").results[host.name]
    assert again["changed"] is False and "backup_files" not in again


def test_check_mode_returns_the_plan_and_its_prediction(fleet: Fleet) -> None:
    host = fleet.add_host("afp01", **SWITCH_ON)
    pristine = settings_files(host.root)

    checked = fleet.play("settings.yml", "--check").results[host.name]
    plan = checked["plan"]
    # AppleTalk is stored as on but does not run in the bundled sandbox: the plan heals it.
    assert calls(plan["steps"]) == [("KOVAAFPDisconnectQuickSet", [1]), ("KOREAppleSetZone", ["no", "Sales"]),
                                    ("KOREAppleSetZone", ["yes", "Sales"]), ("KOVAUISetBonjourSupport", [1])]
    assert all(step["sentence"] for step in plan["steps"])
    assert checked["settings"] == plan["after"]
    assert checked["changes"] == ["quick_disconnect", "appletalk", "zone", "bonjour"]
    assert settings_files(host.root) == pristine

    applied = fleet.play("settings.yml").results[host.name]
    assert calls(applied["done"]) == calls(plan["steps"])
    assert applied["settings"] == plan["after"]
    assert applied["changes"] == checked["changes"]


def docs_site_play(work: Path) -> Path:
    """The site.yml of docs/ansible.md as written, pointed at each host's sandbox and the
    installed binding: only module_defaults and the environment are added to each play."""
    text = (REPOSITORY / "docs/ansible.md").read_text()
    section = text[text.index("## A play for a fleet"):]
    block = re.search(r"```yaml\n(# site\.yml.*?)```", section, re.DOTALL)
    assert block, "no site.yml in docs/ansible.md"
    plays = yaml.safe_load(block.group(1))
    for play in plays:
        play["environment"] = "{{ kova_environment }}"
        play["module_defaults"] = {module: {"root": "{{ kova_root }}"}
                                   for module in ("kova.afp.afp_settings", "kova.afp.afp_info")}
    path = work / "site.yml"
    path.write_text(yaml.safe_dump(plays, sort_keys=False))
    return path


ZONES = ["Sales", "Lab", "Marketing", "Support"]


def test_the_preview_play_of_the_docs_works_as_written(fleet: Fleet, tmp_path: Path) -> None:
    site = docs_site_play(tmp_path)
    for number in range(1, 11):
        # Two hosts in the default zone, which they already announce; eight to move.
        variables = {} if number <= 2 else {"building_zone": ZONES[number % len(ZONES)]}
        fleet.add_host(f"nas{number:02d}", **variables)
    pristine = settings_files(PRISTINE_SANDBOX)

    preview = fleet.play(site, "--check", "--diff")
    assert preview.returncode == 0, preview.output
    assert preview.failed_hosts() == set(), preview.output
    assert "+    \"quick_disconnect\": true," in preview.output, preview.output
    for host in fleet.hosts:
        assert settings_files(host.root) == pristine, host.name

    run = fleet.play(site)
    assert run.returncode == 0 and run.failed_hosts() == set(), run.output
    rerun = fleet.play(site, "--check", "--diff")
    assert rerun.returncode == 0 and rerun.failed_hosts() == set(), rerun.output
    assert "changed=0" in rerun.output and "changed=1" not in rerun.output, rerun.output

