# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The start script's faults through PATCH: a 409 that tells the step as it happened, a document
true to the host, the heal planned and applied next, then nothing left to plan."""

import sys
from typing import Any

import httpx
import pytest

import web_sandbox

sys.path.insert(0, str(web_sandbox.REPOSITORY / "tests" / "support"))
from start_script_faults import (FAULTS, StartScriptFault,  # noqa: E402
                                 restore_start_script)

ZONE = "Sales"
# Each case waits out at most one daemon deadline and a few switches.
CASE_SECONDS = 90


def patch(client: httpx.Client, desired: dict[str, Any]) -> httpx.Response:
    """desired applied on the settings as they are now, as the page sends it."""
    etag = client.get("/api/v1/afp").headers["ETag"]
    return client.patch("/api/v1/afp", json=desired, headers={"If-Match": etag})


@pytest.mark.timeout(CASE_SECONDS)
@pytest.mark.parametrize("fault", FAULTS, ids=[fault.id for fault in FAULTS])
def test_a_start_script_fault_is_answered_as_it_happened_and_healed_next(
        client: httpx.Client, server: web_sandbox.Server, fault: StartScriptFault) -> None:
    settled = patch(client, {"appletalk": {"enabled": not fault.switch_on, "server_zone": ZONE}})
    assert settled.status_code == 200, settled.text
    assert settled.json()["document"]["daemons"] == {"afpd": True, "atalkd": not fault.switch_on}
    desired = {"appletalk": {"enabled": fault.switch_on, "server_zone": ZONE}}
    fault.breaks(server.root)

    answer = patch(client, desired)
    assert answer.status_code == 409, answer.text
    told = answer.json()
    assert told["error"]["last_error"] == fault.last_error
    assert told["done"] == [] and told["failed"]["export"] == "KOREAppleSetZone"
    assert told["not_running"] == list(fault.not_running)
    # Partly done, from reads before and after the step: the switch stored, afpd ended.
    assert told["partly_done"] is True
    changes = {change["field"]: (change["before"], change["after"]) for change in told["changed"]}
    assert changes["appletalk.enabled"] == (not fault.switch_on, fault.switch_on)
    assert changes["daemons.afpd"] == (True, False)
    assert "partly done" in told["error"]["message"]
    # The document is the host's, tagged as GET tags it: nothing claims afpd runs.
    read = client.get("/api/v1/afp")
    assert told["document"] == read.json() and answer.headers["ETag"] == read.headers["ETag"]
    assert told["document"]["daemons"]["afpd"] is False
    assert told["log"] is not None

    restore_start_script(server.root)
    healing = client.post("/api/v1/afp/plan", json=desired).json()
    assert [step["arguments"] for step in healing["steps"]] == [[switch, ZONE] for switch in fault.heal]
    assert all(step["heals"] and step["action"] == fault.action for step in healing["steps"])
    healed = patch(client, desired)
    assert healed.status_code == 200, healed.text
    assert healed.json()["document"]["daemons"] == {"afpd": True, "atalkd": fault.switch_on}
    assert client.post("/api/v1/afp/plan", json=desired).json()["steps"] == []
