# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The planner: what a desired document plans, what applying it does, and how far a failed apply got."""

from __future__ import annotations

import copy
import dataclasses
import fcntl
import json
import pickle
import os
import shutil
import socket
import time
from pathlib import Path
from typing import Any

import pytest

import kovaafp
from conftest import BUNDLED_SANDBOX, snapshot
from sandbox_document import bundled_sandbox_document

START_SCRIPT = "usr/kova/etc/rc.atalk"


def document(**changes: Any) -> kovaafp.SettingsDocument:
    """The bundled sandbox's document with AppleTalk running, then changes by dotted field."""
    settled = bundled_sandbox_document(daemons_running=True)
    for field, value in changes.items():
        section, _, name = field.partition("__")
        if name:
            settled[section][name] = value
        else:
            settled[section] = value
    # The daemons as the switch calls for them, unless a case says otherwise.
    if "daemons" not in changes:
        settled["daemons"] = {"afpd": True, "atalkd": settled["appletalk"]["enabled"]}
    return settled  # type: ignore[return-value]


def calls(plan: kovaafp.Plan) -> list[tuple[str, tuple[Any, ...]]]:
    return [(step.export, step.arguments) for step in plan.steps]


AFPD_RESTART = (("afpd",), ("/usr/kova/sbin/afpd",))
DAEMONS_RESTART = (("afpd", "atalkd"), ("/usr/kova/etc/rc.atalk",))
BONJOUR_FILES = ("/etc/kova/units/bonjour.state", "/var/log/kova/events.log")

# (current, desired, the one step: export, arguments, fields, files, (ends, starts), disconnects users)
SINGLE_STEPS: list[tuple[kovaafp.SettingsDocument, dict[str, Any], str, tuple[Any, ...], tuple[str, ...],
                         tuple[str, ...], tuple[tuple[str, ...], tuple[str, ...]], bool]] = [
    (document(), {"quick_disconnect": True},
     "KOVAAFPDisconnectQuickSet", (1,), ("quick_disconnect",), ("/etc/afp.conf",), ((), ()), False),
    (document(quick_disconnect=True), {"quick_disconnect": False},
     "KOVAAFPDisconnectQuickSet", (0,), ("quick_disconnect",), ("/etc/afp.conf",), ((), ()), False),
    (document(), {"appletalk": {"server_zone": "Sales"}},
     "KOVAAppleSetZoneValue", ("Sales",), ("appletalk.server_zone",), ("/usr/kova/etc/afpd.conf",), ((), ()), False),
    (document(), {"appletalk": {"server_zone": ""}},
     "KOVAAppleClearZoneValue", (), ("appletalk.server_zone",), ("/usr/kova/etc/afpd.conf",), ((), ()), False),
    # The switch as stored: the zone goes with it, and only afpd restarts.
    (document(), {"appletalk": {"enabled": True, "server_zone": "Sales"}},
     "KOREAppleSetZone", ("yes", "Sales"), ("appletalk.server_zone",), ("/usr/kova/etc/afpd.conf",),
     AFPD_RESTART, True),
    (document(appletalk__enabled=False, appletalk__running=False), {"appletalk": {"enabled": False, "server_zone": ""}},
     "KOREAppleSetZone", ("no", ""), ("appletalk.server_zone",), ("/usr/kova/etc/afpd.conf",), AFPD_RESTART, True),
    # A new switch, with the current zone when none is asked.
    (document(), {"appletalk": {"enabled": False}},
     "KOREAppleSetZone", ("no", "Engineering"), ("appletalk.enabled",),
     ("/usr/kova/etc/afpd.conf", "/etc/kovainfo.conf"), DAEMONS_RESTART, True),
    (document(appletalk__enabled=False, appletalk__running=False),
     {"appletalk": {"enabled": True, "server_zone": "Lab"}},
     "KOREAppleSetZone", ("yes", "Lab"), ("appletalk.enabled", "appletalk.server_zone"),
     ("/usr/kova/etc/afpd.conf", "/etc/kovainfo.conf"), DAEMONS_RESTART, True),
    (document(), {"time_machine": {"share": "TimeMachine"}},
     "KOVAAFPTimeMachineSet", ("", "TimeMachine"), ("time_machine.share",), ("/etc/kova/timemachine.conf",),
     ((), ()), False),
    # Compared exactly: another letter case is another share, replaced as the one read.
    (document(time_machine={"share": "TM"}), {"time_machine": {"share": "tm"}},
     "KOVAAFPTimeMachineSet", ("TM", "tm"), ("time_machine.share",), ("/etc/kova/timemachine.conf",), ((), ()), False),
    (document(time_machine={"share": "TM"}), {"time_machine": {"share": None}},
     "KOVAAFPTimeMachineDel", ("TM",), ("time_machine.share",), ("/etc/kova/timemachine.conf",), ((), ()), False),
    # Removed by the name read, whatever its length.
    (document(time_machine={"share": "é" * 300}), {"time_machine": {"share": None}},
     "KOVAAFPTimeMachineDel", ("é" * 300,), ("time_machine.share",), ("/etc/kova/timemachine.conf",),
     ((), ()), False),
    # Bytes are texts as the files hold them.
    (document(), {"appletalk": {"server_zone": b"Caf\x8e"}},
     "KOVAAppleSetZoneValue", ("Caf\udc8e",), ("appletalk.server_zone",), ("/usr/kova/etc/afpd.conf",),
     ((), ()), False),
    (document(), {"bonjour": {"enabled": True}},
     "KOVAUISetBonjourSupport", (1,), ("bonjour.enabled",), BONJOUR_FILES, ((), ("bonjour",)), False),
    (document(bonjour={"enabled": True}), {"bonjour": {"enabled": False}},
     "KOVAUISetBonjourSupport", (0,), ("bonjour.enabled",), BONJOUR_FILES,
     (("bonjour",), ()), False),
]


@pytest.mark.parametrize(("current", "desired", "export", "arguments", "fields", "files", "daemons", "disconnects"),
                         SINGLE_STEPS)
def test_each_field_plans_the_call_that_changes_it(
    current: kovaafp.SettingsDocument, desired: kovaafp.DesiredDocument, export: str, arguments: tuple[Any, ...],
    fields: tuple[str, ...], files: tuple[str, ...], daemons: tuple[tuple[str, ...], tuple[str, ...]],
    disconnects: bool,
) -> None:
    plan = kovaafp.plan(desired, current)
    assert len(plan.steps) == 1, plan.steps
    step = plan.steps[0]
    assert (step.export, step.arguments, step.fields, step.files) == (export, arguments, fields, files)
    assert (step.ends, step.starts) == daemons
    assert step.disconnects_users is disconnects
    assert ("connected users are disconnected" in step.sentence) is disconnects, step.sentence
    assert step.heals is False
    assert plan.before == current and plan.base == kovaafp.revision(current)


def test_steps_run_in_a_fixed_order_and_the_plan_is_json() -> None:
    current = document(time_machine={"share": "Old"})
    desired: kovaafp.DesiredDocument = {"bonjour": {"enabled": True}, "time_machine": {"share": "New"},
                                        "appletalk": {"server_zone": "Sales"}, "quick_disconnect": True}
    plan = kovaafp.plan(desired, current)
    assert [step.export for step in plan.steps] == [
        "KOVAAFPDisconnectQuickSet", "KOVAAppleSetZoneValue", "KOVAAFPTimeMachineSet", "KOVAUISetBonjourSupport"]
    assert plan.after == document(
        quick_disconnect=True,
        appletalk__server_zone="Sales",
        appletalk__zones=[{"name": "Engineering", "current": False, "first": True},
                          {"name": "Sales", "current": True, "first": False},
                          {"name": "Lab", "current": False, "first": False},
                          {"name": "Marketing", "current": False, "first": False},
                          {"name": "Support", "current": False, "first": False}],
        time_machine={"share": "New"},
        bonjour={"enabled": True},
    )
    assert plan.before == current, "planning must not change the document it was given"
    as_json = plan.as_json()
    assert json.loads(json.dumps(as_json)) == as_json
    assert as_json["base"] == plan.base and as_json["after"] == plan.after
    assert as_json["steps"][2] == {
        "export": "KOVAAFPTimeMachineSet", "arguments": ["Old", "New"], "fields": ["time_machine.share"],
        "files": ["/etc/kova/timemachine.conf"], "ends": [], "starts": [],
        "sentence": plan.steps[2].sentence, "disconnects_users": False, "heals": False, "action": "",
    }


@pytest.mark.parametrize("desired", [
    {},
    {"quick_disconnect": False, "bonjour": {"enabled": False}, "time_machine": {"share": None}},
    {"appletalk": {"enabled": True, "server_zone": "Engineering"}},
    {"appletalk": {}},
])
def test_settings_that_already_hold_plan_nothing(desired: kovaafp.DesiredDocument) -> None:
    current = document()
    plan = kovaafp.plan(desired, current)
    assert plan.steps == ()
    assert plan.after == current


def test_a_zone_not_listed_marks_the_first_zone_current() -> None:
    plan = kovaafp.plan({"appletalk": {"server_zone": "Elsewhere"}}, document(appletalk__server_zone="Sales"))
    assert [(zone["name"], zone["current"]) for zone in plan.after["appletalk"]["zones"]] == [
        ("Engineering", True), ("Sales", False), ("Lab", False), ("Marketing", False), ("Support", False)]


OFF = {"appletalk__enabled": False, "appletalk__running": False}
# (the host as read, the calls that heal it with zone "Sales", what the heal is called)
HEALS: list[tuple[kovaafp.SettingsDocument, list[tuple[str, str]], str]] = [
    # Only a new switch runs the start script: over and back again.
    (document(appletalk__running=False), [("no", "Sales"), ("yes", "Sales")], "Start AppleTalk again"),
    (document(daemons={"afpd": True, "atalkd": False}), [("no", "Sales"), ("yes", "Sales")],
     "Start AppleTalk again"),
    (document(**OFF, daemons={"afpd": True, "atalkd": True}), [("yes", "Sales"), ("no", "Sales")],
     "End the AppleTalk daemon"),
    # The stored switch starts afpd alone.
    (document(daemons={"afpd": False, "atalkd": True}), [("yes", "Sales")], "Start the AFP server again"),
    (document(**OFF, daemons={"afpd": False, "atalkd": False}), [("no", "Sales")], "Start the AFP server again"),
]


@pytest.mark.parametrize(("current", "heal", "action"), HEALS)
def test_daemons_unlike_the_stored_switch_plan_the_fewest_calls_that_heal_them(
    current: kovaafp.SettingsDocument, heal: list[tuple[str, str]], action: str,
) -> None:
    enabled = current["appletalk"]["enabled"]
    plan = kovaafp.plan({"appletalk": {"enabled": enabled, "server_zone": "Sales"}}, current)
    assert [(step.export, step.arguments) for step in plan.steps] == [("KOREAppleSetZone", call) for call in heal]
    assert all(step.heals and step.action == action for step in plan.steps)
    assert plan.as_json()["steps"][0]["action"] == action
    assert plan.after["daemons"] == {"afpd": True, "atalkd": enabled}
    assert plan.after["appletalk"]["running"] is (enabled if len(heal) == 2 else current["appletalk"]["running"])
    # What the heal leaves plans nothing more.
    assert kovaafp.plan({"appletalk": {"enabled": enabled, "server_zone": "Sales"}}, plan.after).steps == ()


def test_a_host_as_the_switch_calls_for_or_that_cannot_be_seen_plans_no_heal() -> None:
    # Off is what a host not running AppleTalk should be: nothing to heal.
    assert kovaafp.plan({"appletalk": {"enabled": False}}, document(**OFF)).steps == ()
    # A platform that cannot tell whether a daemon runs is not second-guessed.
    unseen = document(daemons={"afpd": None, "atalkd": None})
    assert kovaafp.plan({"appletalk": {"enabled": True}}, unseen).steps == ()
    # Asked for the zone alone, the switch is not touched.
    assert calls(kovaafp.plan({"appletalk": {"server_zone": "Sales"}}, document(appletalk__running=False))) == [
        ("KOVAAppleSetZoneValue", ("Sales",))]
    assert "does not run" in kovaafp.plan({"appletalk": {"enabled": True}}, document(
        appletalk__running=False)).steps[0].sentence


REFUSED: list[tuple[object, str, type[Exception]]] = [
    ({"quick_disconnect": "yes"}, "quick_disconnect", TypeError),
    ({"appletalk": {"enabled": 1}}, "appletalk.enabled", TypeError),
    ({"appletalk": {"server_zone": "Sales Lab"}}, "appletalk.server_zone", ValueError),
    ({"appletalk": {"server_zone": 7}}, "appletalk.server_zone", TypeError),
    ({"time_machine": {"share": ""}}, "time_machine.share", ValueError),
    ({"time_machine": {"share": "S" * 492}}, "time_machine.share", ValueError),
    ({"bonjour": {"enabled": None}}, "bonjour.enabled", TypeError),
    ({"appletalk": True}, "appletalk", TypeError),
    # Fields the service's state gives, and fields that do not exist.
    ({"appletalk": {"running": True}}, "appletalk.running", ValueError),
    ({"appletalk": {"zones": []}}, "appletalk.zones", ValueError),
    ({"afp": {"enabled": True}}, "afp", ValueError),
]


@pytest.mark.parametrize(("desired", "field", "kind"), REFUSED)
def test_a_desired_document_that_breaks_the_rules_is_refused_before_any_read(
    desired: Any, field: str, kind: type[Exception], monkeypatch: pytest.MonkeyPatch
) -> None:
    def no_read() -> kovaafp.SettingsDocument:
        raise AssertionError("the settings were read for a refused document")

    monkeypatch.setattr("kovaafp._plan.settings_document", no_read)
    with pytest.raises(kovaafp.Refusal) as refused:
        kovaafp.plan(desired)
    assert refused.value.field == field
    assert isinstance(refused.value, kind)


def test_the_revision_follows_the_stored_settings_but_not_whether_appletalk_runs() -> None:
    settled = document()
    assert kovaafp.revision(settled) == kovaafp.revision(copy.deepcopy(settled))
    assert kovaafp.revision(settled) == kovaafp.revision(document(appletalk__running=False))
    others = [document(quick_disconnect=True), document(appletalk__server_zone="Sales"),
              document(appletalk__enabled=False), document(time_machine={"share": "TM"}),
              document(bonjour={"enabled": True}), document(appletalk__zones=[])]
    revisions = {kovaafp.revision(other) for other in others} | {kovaafp.revision(settled)}
    assert len(revisions) == len(others) + 1
    assert all(len(revision) == 16 and int(revision, 16) >= 0 for revision in revisions)


# Desired documents whose prediction the apply must bear out, from the bundled sandbox
# (AppleTalk stored as on, not running).
APPLIED = [
    {"quick_disconnect": True, "appletalk": {"enabled": False, "server_zone": "Sales"},
     "time_machine": {"share": "TimeMachine"}, "bonjour": {"enabled": True}},
    {"appletalk": {"enabled": True, "server_zone": ""}},
    {"appletalk": {"server_zone": "Lab"}, "time_machine": {"share": "Backups"}},
]


@pytest.mark.parametrize("desired", APPLIED)
def test_applying_a_plan_gives_the_predicted_document_and_then_nothing_is_left_to_do(
    sandbox: Path, desired: kovaafp.DesiredDocument
) -> None:
    plan = kovaafp.plan(desired)
    applied = kovaafp.apply(plan)
    assert applied.steps == plan.steps
    assert applied.document == plan.after == kovaafp.settings_document()
    assert applied.revision == kovaafp.revision(plan.after)
    assert json.loads(json.dumps(applied.as_json())) == applied.as_json()
    assert kovaafp.plan(desired).steps == ()


def test_a_long_share_is_removed_as_the_export_compares_it(sandbox: Path) -> None:
    share = "S" * 600
    with (sandbox / "etc/kova/timemachine.conf").open("a") as store:
        store.write(f"afp_enabled=yes\nafp_share={share}\n")
    assert kovaafp.time_machine_share() == share
    applied = kovaafp.apply(kovaafp.plan({"time_machine": {"share": None}}))
    assert applied.document is not None and applied.document["time_machine"]["share"] is None


def test_healing_restarts_appletalk_and_then_the_host_has_converged(sandbox: Path) -> None:
    assert kovaafp.appletalk_running() is False
    plan = kovaafp.plan({"appletalk": {"enabled": True}})
    assert [step.heals for step in plan.steps] == [True, True]
    applied = kovaafp.apply(plan)
    assert applied.document is not None and applied.document["appletalk"]["running"] is True
    assert applied.document["appletalk"]["enabled"] is True
    assert kovaafp.plan({"appletalk": {"enabled": True}}).steps == ()


def test_a_change_by_another_writer_since_the_plan_is_a_conflict_and_nothing_is_called(sandbox: Path) -> None:
    plan = kovaafp.plan({"bonjour": {"enabled": True}})
    kovaafp.set_quick_disconnect(True)
    files = snapshot(sandbox)
    with pytest.raises(kovaafp.Conflict) as conflict:
        kovaafp.apply(plan)
    assert conflict.value.document == kovaafp.settings_document()
    assert conflict.value.document["quick_disconnect"] is True
    assert conflict.value.revision == kovaafp.revision(conflict.value.document) != plan.base
    assert snapshot(sandbox) == files
    # One except clause takes it with every other failure; no export failed.
    assert isinstance(conflict.value, kovaafp.Error)
    assert (conflict.value.function, conflict.value.result, conflict.value.last_error) == ("", 0, None)
    copied = pickle.loads(pickle.dumps(conflict.value))
    assert (type(copied), copied.document, copied.revision, str(copied)) == (
        kovaafp.Conflict, conflict.value.document, conflict.value.revision, str(conflict.value))

    # A caller that holds an older revision than the plan's is refused the same way.
    fresh = kovaafp.plan({"bonjour": {"enabled": True}})
    with pytest.raises(kovaafp.Conflict):
        kovaafp.apply(fresh, expect_revision=plan.base)
    assert snapshot(sandbox) == files
    # Nor are steps made for other settings run on these, whatever the caller expects.
    with pytest.raises(kovaafp.Conflict):
        kovaafp.apply(plan, expect_revision=conflict.value.revision)
    assert snapshot(sandbox) == files
    assert kovaafp.apply(fresh, expect_revision=conflict.value.revision).steps == fresh.steps


def break_start_script(root: Path) -> None:
    (root / START_SCRIPT).unlink()


def restore_start_script(root: Path) -> None:
    shutil.copy2(BUNDLED_SANDBOX / START_SCRIPT, root / START_SCRIPT)


# The road: AppleTalk off, then switched on while its start script cannot run.
FLEET_DESIRED: kovaafp.DesiredDocument = {
    "quick_disconnect": True, "appletalk": {"enabled": True, "server_zone": "Sales"}, "bonjour": {"enabled": True}}


def test_a_half_failed_apply_tells_what_was_done_and_the_next_run_heals_the_host(sandbox: Path) -> None:
    kovaafp.apply(kovaafp.plan({"appletalk": {"enabled": False}}))
    break_start_script(sandbox)

    plan = kovaafp.plan(FLEET_DESIRED)
    assert calls(plan) == [("KOVAAFPDisconnectQuickSet", (1,)), ("KOREAppleSetZone", ("yes", "Sales")),
                           ("KOVAUISetBonjourSupport", (1,))]
    with pytest.raises(kovaafp.PartialApply) as failure:
        kovaafp.apply(plan)
    partial = failure.value
    assert isinstance(partial, kovaafp.Error)
    assert partial.failed == plan.steps[1]
    assert partial.done == plan.steps[:1] and partial.not_done == plan.steps[2:]
    assert isinstance(partial.cause, kovaafp.Error) and partial.cause.function == "KOREAppleSetZone"
    assert (partial.function, partial.last_error) == ("KOREAppleSetZone", partial.cause.last_error)
    # Nothing undone: the switch and the zone are stored, AppleTalk does not run, Bonjour was not reached.
    assert partial.document == kovaafp.settings_document()
    assert partial.document["quick_disconnect"] is True
    assert partial.document["appletalk"]["enabled"] is True
    assert partial.document["appletalk"]["server_zone"] == "Sales"
    assert partial.document["appletalk"]["running"] is False
    assert partial.document["bonjour"]["enabled"] is False
    as_json = partial.as_json()
    assert json.loads(json.dumps(as_json)) == as_json
    copied = pickle.loads(pickle.dumps(partial))
    assert (copied.failed, copied.done, copied.not_done, str(copied)) == (
        partial.failed, partial.done, partial.not_done, str(partial))
    assert [step["export"] for step in as_json["done"]] == ["KOVAAFPDisconnectQuickSet"]
    assert as_json["failed"]["export"] == "KOREAppleSetZone"
    assert [step["export"] for step in as_json["not_done"]] == ["KOVAUISetBonjourSupport"]

    restore_start_script(sandbox)
    healing = kovaafp.plan(FLEET_DESIRED)
    assert calls(healing) == [("KOREAppleSetZone", ("no", "Sales")), ("KOREAppleSetZone", ("yes", "Sales")),
                              ("KOVAUISetBonjourSupport", (1,))]
    assert [step.heals for step in healing.steps] == [True, True, False]
    healed = kovaafp.apply(healing)
    assert healed.document is not None and healed.document["appletalk"]["running"] is True
    assert kovaafp.plan(FLEET_DESIRED).steps == ()


def test_a_heal_whose_first_call_fails_has_no_step_done(sandbox: Path) -> None:
    break_start_script(sandbox)
    plan = kovaafp.plan({"appletalk": {"enabled": True}, "bonjour": {"enabled": True}})
    with pytest.raises(kovaafp.PartialApply) as failure:
        kovaafp.apply(plan)
    # The heal's first call stored the switch as off before its start script failed.
    assert (failure.value.done, failure.value.failed, failure.value.not_done) == ((), plan.steps[0], plan.steps[1:])
    assert failure.value.document is not None and failure.value.document["appletalk"]["enabled"] is False


@pytest.mark.parametrize("wanted", ["Backups", None])
def test_a_share_changed_under_a_running_plan_is_not_overwritten(sandbox: Path, wanted: str | None) -> None:
    kovaafp.set_time_machine_share("Projects")
    plan = kovaafp.plan({"quick_disconnect": True, "time_machine": {"share": wanted}})
    # As if another writer had stored "Projects" after the plan read "Archive".
    read_earlier = copy.deepcopy(plan.before)
    read_earlier["time_machine"]["share"] = "Archive"
    stale = kovaafp.plan({"time_machine": {"share": wanted}}, read_earlier).steps[0]
    with pytest.raises(kovaafp.PartialApply) as failure:
        kovaafp.apply(dataclasses.replace(plan, steps=(plan.steps[0], stale)))
    assert failure.value.done == plan.steps[:1] and failure.value.failed == stale
    assert isinstance(failure.value.cause, kovaafp.Conflict)
    partial = failure.value
    assert (partial.function, partial.result, partial.last_error) == (stale.export, 0, None)
    assert 'no longer "Archive"' in str(partial)
    assert kovaafp.time_machine_share() == "Projects"
    assert partial.document == kovaafp.settings_document() == failure.value.cause.document
    assert partial.changed == ()


def test_a_step_runs_the_call_it_carries_whatever_its_export_and_arguments_say(sandbox: Path) -> None:
    plan = kovaafp.plan({"quick_disconnect": True})
    # The export and the arguments are what a person is shown, not what runs.
    shown_otherwise = dataclasses.replace(plan.steps[0], export="KOVAUISetBonjourSupport", arguments=(1,))
    applied = kovaafp.apply(dataclasses.replace(plan, steps=(shown_otherwise,)))
    assert applied.document is not None
    assert (applied.document["quick_disconnect"], applied.document["bonjour"]["enabled"]) == (True, False)
    # Carried with its call, a step survives a copy to another process.
    assert pickle.loads(pickle.dumps(plan)) == plan


# (the share stored first, the share wanted): each apply reads the share once before its
# step, for the revision check under the lock, and once after it, for the answer.
SHARE_CHANGES = [(None, "Backups"), ("Backups", "Archive"), ("Backups", None)]


@pytest.mark.parametrize(("stored", "wanted"), SHARE_CHANGES)
def test_a_share_change_reads_the_share_once_before_its_step_and_once_after(
    sandbox: Path, monkeypatch: pytest.MonkeyPatch, stored: str | None, wanted: str | None
) -> None:
    if stored is not None:
        kovaafp.set_time_machine_share(stored)
    desired: kovaafp.DesiredDocument = {"time_machine": {"share": wanted}}
    share_reads = count_share_reads(monkeypatch)

    applied = kovaafp.apply_desired(desired, revision_matches=lambda revision: True)
    assert applied.document is not None and applied.document["time_machine"]["share"] == wanted
    assert len(share_reads) == 2, share_reads

    kovaafp.apply(kovaafp.plan({"time_machine": {"share": stored}}))
    plan = kovaafp.plan(desired)
    share_reads.clear()
    assert kovaafp.apply(plan).document == plan.after
    assert len(share_reads) == 2, share_reads


def count_share_reads(monkeypatch: pytest.MonkeyPatch) -> list[str]:
    """The binding's calls of KOVAAFPTimeMachineGet from now on (the exports' own calls of it not counted)."""
    from kovaafp._calls import call_export

    reads: list[str] = []

    def counted(function: str, *arguments: object) -> int:
        if function == "KOVAAFPTimeMachineGet":
            reads.append(function)
        return call_export(function, *arguments)

    monkeypatch.setattr("kovaafp._time_machine.call_export", counted)
    return reads


def test_apply_desired_plans_on_the_read_under_the_lock_and_refuses_what_the_caller_did_not_expect(
    sandbox: Path
) -> None:
    # A value the rules refuse is told before the settings lock is taken, or anything read:
    # at once, even while another writer holds the lock.
    lock = os.open(kovaafp.settings_lock_path(), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        started = time.monotonic()
        with pytest.raises(kovaafp.RefusedValue) as refused:
            kovaafp.apply_desired({"time_machine": {"share": ""}}, revision_matches=lambda revision: True)
        assert time.monotonic() - started < kovaafp.LOCK_WAIT_SECONDS / 2  # not waited for
    finally:
        os.close(lock)
    assert refused.value.field == "time_machine.share"

    asked: list[str] = []

    def not_expected(revision: str) -> bool:
        asked.append(revision)
        return False

    files = snapshot(sandbox)
    with pytest.raises(kovaafp.Conflict) as conflict:
        kovaafp.apply_desired({"quick_disconnect": True}, revision_matches=not_expected)
    assert asked == [conflict.value.revision] == [kovaafp.revision(kovaafp.settings_document())]
    assert conflict.value.document["quick_disconnect"] is False
    assert snapshot(sandbox) == files

    applied = kovaafp.apply_desired({"quick_disconnect": True, "bonjour": {"enabled": True}},
                                    revision_matches=lambda revision: revision == asked[0])
    assert [step.export for step in applied.steps] == ["KOVAAFPDisconnectQuickSet", "KOVAUISetBonjourSupport"]
    assert applied.document == kovaafp.settings_document()
    assert kovaafp.apply_desired({"quick_disconnect": True}, revision_matches=lambda revision: True).steps == ()


def test_a_zone_the_server_line_has_no_room_for_is_refused_before_the_first_call(sandbox: Path) -> None:
    # Options that leave 10 of the line's 2047 characters to the server name behind the host
    # name: room for no zone, not for ":AFPServer@Marketing".
    host = socket.gethostname().split(".")[0]
    options = '-nouservol -loginmesg ""\n'
    message = "x" * (2047 - len(host) - 1 - 10 - len(options))
    (sandbox / "usr/kova/etc/afpd.conf").write_text(f"{host} {options[:-2]}{message}\"\n")
    desireds: tuple[kovaafp.DesiredDocument, ...] = (
        {"quick_disconnect": True, "appletalk": {"server_zone": "Marketing"}},
        {"quick_disconnect": True, "appletalk": {"enabled": False, "server_zone": "Marketing"}})
    for desired in desireds:
        plan = kovaafp.plan(desired)
        files = snapshot(sandbox)
        with pytest.raises(kovaafp.RefusedValue) as refused:
            kovaafp.apply(plan)
        assert refused.value.field == "appletalk.server_zone"
        assert snapshot(sandbox) == files
