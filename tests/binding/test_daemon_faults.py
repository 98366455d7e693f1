# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The start script's faults through apply: the failure told as it happened, the document
true to the host, the heal on the next run, then nothing left to plan."""

from __future__ import annotations

import json
import pickle
from pathlib import Path

import pytest

import kovaafp
from start_script_faults import FAULTS, StartScriptFault, restore_start_script

ZONE = "Sales"
# Each case waits out at most one daemon deadline and a few switches.
CASE_SECONDS = 60


def settle(switch_on: bool) -> None:
    """The host as the switch calls for it: the daemons up, the unit marked."""
    kovaafp.apply(kovaafp.plan({"appletalk": {"enabled": not switch_on, "server_zone": ZONE}}))
    document = kovaafp.settings_document()
    assert document["daemons"] == {"afpd": True, "atalkd": not switch_on}


@pytest.mark.timeout(CASE_SECONDS)
@pytest.mark.parametrize("fault", FAULTS, ids=[fault.id for fault in FAULTS])
def test_a_start_script_fault_is_told_as_it_happened_and_healed_next(sandbox: Path, fault: StartScriptFault) -> None:
    settle(fault.switch_on)
    desired: kovaafp.DesiredDocument = {"appletalk": {"enabled": fault.switch_on, "server_zone": ZONE}}
    fault.breaks(sandbox)

    plan = kovaafp.plan(desired)
    with pytest.raises(kovaafp.PartialApply) as failure:
        kovaafp.apply(plan)
    partial = failure.value
    assert partial.failed == plan.steps[0] and partial.done == ()
    assert partial.not_running == fault.not_running
    for name in fault.not_running:
        assert f"{name} does not run" in str(partial), str(partial)
    assert partial.last_error == fault.last_error
    if fault.last_error is None:
        # The call returned success: the daemons it did not bring up are the failure.
        assert isinstance(partial.cause, kovaafp.DaemonsNotRunning) and partial.result == 0
    elif fault.last_error == 0x0E0B:
        assert "a program ran and was ended by a signal" in str(partial), str(partial)

    # Told as partly done, from reads before and after: the switch stored, afpd ended.
    assert partial.partly_done is True
    changes = {change["field"]: (change["before"], change["after"]) for change in partial.changed}
    assert changes["appletalk.enabled"] == (not fault.switch_on, fault.switch_on)
    assert changes["daemons.afpd"] == (True, False)
    assert "partly done" in str(partial)
    # The document is the host's: nothing claims afpd runs.
    assert partial.document == kovaafp.settings_document()
    assert partial.document is not None and partial.document["daemons"]["afpd"] is False
    ran = fault.name != "not executable"
    assert partial.log is not None and ("rc.atalk: starting afpd" in partial.log) is False
    assert ("rc.atalk: AppleTalk is" in partial.log) is ran, partial.log
    as_json = partial.as_json()
    assert json.loads(json.dumps(as_json)) == as_json
    assert (as_json["partly_done"], as_json["not_running"]) == (True, list(fault.not_running))
    copied = pickle.loads(pickle.dumps(partial))
    assert (str(copied), copied.changed, copied.not_running, copied.log) == (
        str(partial), partial.changed, partial.not_running, partial.log)

    restore_start_script(sandbox)
    healing = kovaafp.plan(desired)
    assert [step.arguments for step in healing.steps] == [(switch, ZONE) for switch in fault.heal]
    assert all(step.heals and step.action == fault.action for step in healing.steps)
    healed = kovaafp.apply(healing)
    assert healed.document is not None
    assert healed.document["daemons"] == {"afpd": True, "atalkd": fault.switch_on}
    assert kovaafp.plan(desired).steps == ()
