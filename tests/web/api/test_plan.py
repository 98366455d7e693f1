"""The planner's routes over a sandbox: plans that write nothing, writes against a revision,
the half-done apply, and writers that meet."""

import fcntl
import threading
from pathlib import Path
from typing import Any

import httpx
import pytest

import web_sandbox
from other_writers import run_binding, run_command
from test_api import lines_of, sandbox_files


def revision_in(etag: str) -> str:
    """The stored settings' revision an ETag names: what If-Match compares."""
    return etag.strip('"').partition("-")[0]


def etag_of(client: httpx.Client) -> str:
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 200
    return answer.headers["ETag"]


def exports(steps: list[dict[str, Any]]) -> list[tuple[str, list[Any]]]:
    return [(step["export"], step["arguments"]) for step in steps]


# --- revisions --------------------------------------------------------------------------

def test_the_document_carries_its_revision_as_a_strong_etag_that_a_write_changes(
        client: httpx.Client) -> None:
    first = client.get("/api/v1/afp")
    again = client.get("/api/v1/afp")
    assert first.headers["ETag"] == again.headers["ETag"]
    assert first.headers["ETag"].startswith('"') and first.headers["ETag"].endswith('"')
    plan = client.post("/api/v1/afp/plan", json={}).json()
    # "REVISION-DIGEST": the stored settings' revision, then the body's own digest.
    assert first.headers["ETag"].startswith(f'"{plan["base"]}-')

    client.put("/api/v1/afp/quick-disconnect", json={"on": True})
    assert etag_of(client) != first.headers["ETag"]


def test_the_etag_follows_the_body_when_only_running_flips_and_if_match_still_holds(
        client: httpx.Client, sandbox: Path) -> None:
    unit = sandbox / "etc/kova/units/atalk.state"
    before = client.get("/api/v1/afp")
    unit.write_text(unit.read_text().replace("active=yes", "active=no"))
    after = client.get("/api/v1/afp")
    assert before.json()["appletalk"]["running"] is True
    assert after.json()["appletalk"]["running"] is False
    assert after.headers["ETag"] != before.headers["ETag"]  # a strong tag names one body
    assert revision_in(after.headers["ETag"]) == revision_in(before.headers["ETag"])
    # Nothing stored changed: a change based on the first read is still made.
    answer = client.patch("/api/v1/afp", json={"quick_disconnect": True},
                          headers={"If-Match": before.headers["ETag"]})
    assert answer.status_code == 200, answer.text


# Every change answer: (method, path, body); its ETag is that of the document it shows.
CHANGE_ANSWERS = [
    ("PUT", "afp/quick-disconnect", {"on": True}),
    ("PUT", "afp/server-zone", {"zone": "Lab"}),
    ("PUT", "afp/time-machine", {"share": "Backups"}),
    ("POST", "afp/apply", {"time_machine_share": "Backups"}),
    ("PUT", "bonjour", {"enabled": True}),
    ("PATCH", "afp", {"appletalk": {"server_zone": "Sales"}}),
]


@pytest.mark.parametrize(("method", "path", "body"), CHANGE_ANSWERS,
                         ids=[f"{c[0]} {c[1]}" for c in CHANGE_ANSWERS])
def test_every_change_answer_carries_the_etag_of_the_document_it_shows(
        client: httpx.Client, method: str, path: str, body: dict[str, Any]) -> None:
    answer = client.request(method, f"/api/v1/{path}", json=body,
                            headers={"If-Match": etag_of(client)})
    assert answer.status_code == 200, answer.text
    read = client.get("/api/v1/afp")
    shown = answer.json().get("document", answer.json())
    shown.pop("changed", None)
    assert shown == read.json()
    assert answer.headers["ETag"] == read.headers["ETag"]


# (If-Match as sent: {current} is the revision now, {stale} one from before a change; status)
IF_MATCH_CASES = [
    (None, 428),
    ("{current}", 200),
    ("{current_bare}", 200),
    ("{current_revision}", 200),  # the revision alone, as the answers' bodies carry it
    ("*", 200),
    ('"0000", {current}', 200),
    ("{stale}", 412),
    ("{stale_bare}", 412),
    ("W/{current}", 412),  # If-Match compares strongly
    ("", 412),
]


@pytest.mark.parametrize(("if_match", "status"), IF_MATCH_CASES,
                         ids=[str(case[0]) for case in IF_MATCH_CASES])
def test_patch_applies_only_at_the_revision_of_if_match(
        client: httpx.Client, sandbox: Path, if_match: str | None, status: int) -> None:
    stale = etag_of(client)
    client.put("/api/v1/afp/server-zone", json={"zone": "Lab"})
    current = etag_of(client)
    headers = {} if if_match is None else {"If-Match": if_match.format(
        current=current, current_bare=current.strip('"'), stale=stale,
        stale_bare=stale.strip('"'), current_revision=f'"{revision_in(current)}"')}
    files = sandbox_files(sandbox)

    answer = client.patch("/api/v1/afp", json={"quick_disconnect": True}, headers=headers)
    assert answer.status_code == status, answer.text
    if status == 200:
        assert "disconnect time= 0" in lines_of(sandbox, "etc/afp.conf")
        assert answer.json()["document"]["quick_disconnect"] is True
        assert answer.headers["ETag"].startswith(f'"{answer.json()["revision"]}-')
        assert answer.headers["ETag"] == etag_of(client)
        return
    assert sandbox_files(sandbox) == files
    if status == 412:
        assert answer.headers["ETag"] == current
        assert answer.json() == {"document": client.get("/api/v1/afp").json(),
                                 "revision": revision_in(current)}


# The existing writes, each sent with If-Match; one body that changes something each.
PUT_AND_POST = [
    ("PUT", "afp/quick-disconnect", {"on": True}),
    ("PUT", "afp/appletalk", {"enabled": True, "zone": "Sales"}),
    ("PUT", "afp/server-zone", {"zone": "Sales"}),
    ("PUT", "afp/time-machine", {"share": "Backups"}),
    ("POST", "afp/apply", {"time_machine_share": "Backups"}),
    ("PUT", "bonjour", {"enabled": True}),
]


@pytest.mark.parametrize(("method", "path", "body"), PUT_AND_POST,
                         ids=[f"{r[0]} {r[1]}" for r in PUT_AND_POST])
def test_the_other_writes_take_an_optional_if_match(
        client: httpx.Client, sandbox: Path, method: str, path: str, body: dict[str, Any]) -> None:
    stale = etag_of(client)
    client.put("/api/v1/afp/server-zone", json={"zone": "Lab"})
    current = etag_of(client)
    files = sandbox_files(sandbox)
    pids = web_sandbox.daemon_pids(sandbox)

    refused = client.request(method, f"/api/v1/{path}", json=body, headers={"If-Match": stale})
    assert refused.status_code == 412, refused.text
    assert refused.headers["ETag"] == current
    assert refused.json()["document"]["appletalk"]["server_zone"] == "Lab"
    assert sandbox_files(sandbox) == files
    assert web_sandbox.daemon_pids(sandbox) == pids

    matched = client.request(method, f"/api/v1/{path}", json=body, headers={"If-Match": current})
    assert matched.status_code == 200, matched.text
    assert sandbox_files(sandbox) != files
    assert client.request(method, f"/api/v1/{path}", json=body).status_code == 200


# --- plans ------------------------------------------------------------------------------

def test_a_plan_tells_the_steps_and_the_document_after_and_writes_nothing(
        client: httpx.Client, sandbox: Path) -> None:
    files = sandbox_files(sandbox)
    pids = web_sandbox.daemon_pids(sandbox)
    before = client.get("/api/v1/afp").json()
    desired = {"quick_disconnect": True, "appletalk": {"enabled": True, "server_zone": "Lab"},
               "time_machine": {"share": "Backups"}, "bonjour": {"enabled": True}}

    answer = client.post("/api/v1/afp/plan", json=desired)
    assert answer.status_code == 200, answer.text
    plan = answer.json()
    assert plan["before"] == before
    after = plan["after"]
    assert (after["quick_disconnect"], after["appletalk"]["server_zone"],
            after["time_machine"]["share"], after["bonjour"]["enabled"]) == (
        True, "Lab", "Backups", True)
    assert {field for step in plan["steps"] for field in step["fields"]} >= {
        "quick_disconnect", "appletalk.server_zone", "time_machine.share", "bonjour.enabled"}
    assert all(step["sentence"] for step in plan["steps"])
    assert any(step["disconnects_users"] for step in plan["steps"])  # afpd restarts in the zone
    assert sandbox_files(sandbox) == files
    assert web_sandbox.daemon_pids(sandbox) == pids

    applied = client.patch("/api/v1/afp", json=desired, headers={"If-Match": f'"{plan["base"]}"'})
    assert applied.status_code == 200, applied.text
    assert exports(applied.json()["done"]) == exports(plan["steps"])
    document = applied.json()["document"]
    assert {**document, "appletalk": {**document["appletalk"], "zones": []}} == {
        **after, "appletalk": {**after["appletalk"], "zones": []}}


def test_settings_that_already_hold_plan_and_apply_nothing(
        client: httpx.Client, sandbox: Path) -> None:
    holding = {"quick_disconnect": False, "appletalk": {"enabled": True, "server_zone": "Engineering"},
               "time_machine": {"share": None}, "bonjour": {"enabled": False}}
    assert client.post("/api/v1/afp/plan", json=holding).json()["steps"] == []
    files = sandbox_files(sandbox)
    pids = web_sandbox.daemon_pids(sandbox)
    etag = etag_of(client)
    answer = client.patch("/api/v1/afp", json=holding, headers={"If-Match": etag})
    assert answer.status_code == 200, answer.text
    assert answer.json()["done"] == []
    assert answer.headers["ETag"] == etag
    assert sandbox_files(sandbox) == files
    assert web_sandbox.daemon_pids(sandbox) == pids


# (desired document, where FastAPI or the planner says the refused field is)
REFUSED = [
    ({"quick_disconnect": "yes"}, ["body", "quick_disconnect"]),
    ({"quick_disconnect": None}, ["body", "quick_disconnect"]),
    ({"appletalk": {"enabled": None}}, ["body", "appletalk", "enabled"]),
    ({"appletalk": {"running": True}}, ["body", "appletalk", "running"]),
    ({"appletalk": {"server_zone": 5}}, ["body", "appletalk", "server_zone"]),
    ({"appletalk": {"server_zone": "Sal\u0000es"}}, ["body", "appletalk", "server_zone"]),
    ({"time_machine": {"share": ""}}, ["body", "time_machine", "share"]),
    ({"time_machine": {"share": "x" * 492}}, ["body", "time_machine", "share"]),
    ({"bonjour": True}, ["body", "bonjour"]),
    ({"zones": []}, ["body", "zones"]),
]


@pytest.mark.parametrize(("desired", "location"), REFUSED, ids=[repr(case[0])[:60] for case in REFUSED])
@pytest.mark.parametrize("method", ["POST", "PATCH"])
def test_a_refused_value_gets_422_naming_its_field_and_changes_nothing(
        client: httpx.Client, sandbox: Path, method: str, desired: dict[str, Any],
        location: list[str]) -> None:
    files = sandbox_files(sandbox)
    path = "/api/v1/afp/plan" if method == "POST" else "/api/v1/afp"
    # A stale If-Match too: a value that can never be applied is told first.
    answer = client.request(method, path, json=desired, headers={"If-Match": '"0000"'})
    assert answer.status_code == 422, answer.text
    assert [error["loc"] for error in answer.json()["detail"]] == [location]
    assert sandbox_files(sandbox) == files


# --- a step that fails half-way ---------------------------------------------------------

BROKEN_START_SCRIPT = "#!/bin/sh\nkill -KILL $$\n"  # dies as a crashing script does
HALF_FAILING = {"quick_disconnect": True, "appletalk": {"enabled": True},
                "bonjour": {"enabled": True}}


def break_start_script(root: Path) -> str:
    """rc.atalk replaced by one that fails; the good one is given back to put it back with."""
    script = root / "usr/kova/etc/rc.atalk"
    good = script.read_text()
    script.write_text(BROKEN_START_SCRIPT)
    return good


def switch_appletalk_off(root: Path) -> None:
    run_command(root, "appletalk", "apply", "no", "Engineering")


def test_a_half_failed_apply_tells_what_was_done_as_the_binding_does_and_the_next_heals(
        client: httpx.Client, sandbox: Path, tmp_path: Path) -> None:
    twin = web_sandbox.make_sandbox(tmp_path / "twin")
    try:
        for root in (sandbox, twin):
            switch_appletalk_off(root)
        good_script = break_start_script(sandbox)
        break_start_script(twin)

        by_binding = run_binding(twin, HALF_FAILING)["partial"]
        answer = client.patch("/api/v1/afp", json=HALF_FAILING,
                              headers={"If-Match": etag_of(client)})
        assert answer.status_code == 409, answer.text
        failure = answer.json()
        assert exports(failure["done"]) == exports(by_binding["done"])
        assert exports([failure["failed"]]) == exports([by_binding["failed"]])
        assert exports(failure["not_done"]) == exports(by_binding["not_done"])
        assert failure["failed"]["export"] == "KOREAppleSetZone"
        assert failure["error"]["function"] == "KOREAppleSetZone"
        assert failure["done"], "something was to be done before the AppleTalk switch"
        document = failure["document"]
        assert document == client.get("/api/v1/afp").json()
        assert document["appletalk"]["enabled"] is True  # stored before the script failed
        assert document["appletalk"]["running"] is False
        assert answer.headers["ETag"] == etag_of(client)

        (sandbox / "usr/kova/etc/rc.atalk").write_text(good_script)
        healed = client.patch("/api/v1/afp", json=HALF_FAILING,
                              headers={"If-Match": answer.headers["ETag"]})
        assert healed.status_code == 200, healed.text
        done = healed.json()["done"]
        assert {step["export"] for step in done if step["heals"]} == {"KOREAppleSetZone"}
        assert exports([step for step in done if not step["heals"]]) == exports(failure["not_done"])
        assert healed.json()["document"]["appletalk"]["running"] is True
        assert set(web_sandbox.daemon_pids(sandbox)) == {"afpd", "atalkd"}
        again = client.patch("/api/v1/afp", json=HALF_FAILING,
                             headers={"If-Match": healed.headers["ETag"]})
        assert again.json()["done"] == []
    finally:
        web_sandbox.end_daemons(twin)


# --- writers that meet ------------------------------------------------------------------

def test_two_clients_and_the_command_lose_no_write_without_a_412(
        server: web_sandbox.Server, sandbox: Path) -> None:
    with httpx.Client(base_url=server.url, headers=server.authorization, timeout=30) as first, \
            httpx.Client(base_url=server.url, headers=server.authorization, timeout=30) as second:
        both_read = etag_of(first)
        assert etag_of(second) == both_read

        done = first.patch("/api/v1/afp", json={"quick_disconnect": True},
                           headers={"If-Match": both_read})
        assert done.status_code == 200, done.text
        late = second.patch("/api/v1/afp", json={"bonjour": {"enabled": True}},
                            headers={"If-Match": both_read})
        assert late.status_code == 412
        assert late.json()["document"]["quick_disconnect"] is True  # what it would have missed
        rebased = second.patch("/api/v1/afp", json={"bonjour": {"enabled": True}},
                               headers={"If-Match": late.headers["ETag"]})
        assert rebased.status_code == 200, rebased.text

        run_command(sandbox, "zone", "set", "Lab")  # a play, or an administrator in a shell
        behind = first.patch("/api/v1/afp", json={"time_machine": {"share": "Backups"}},
                             headers={"If-Match": rebased.headers["ETag"]})
        assert behind.status_code == 412
        assert behind.json()["document"]["appletalk"]["server_zone"] == "Lab"
        assert behind.headers["ETag"] == etag_of(second)

        document = first.get("/api/v1/afp").json()
        assert (document["quick_disconnect"], document["bonjour"]["enabled"],
                document["appletalk"]["server_zone"], document["time_machine"]["share"]) == (
            True, True, "Lab", None)


CLIENTS = 4
ROUNDS = 6


def test_clients_that_write_at_once_on_one_revision_get_one_200_and_412s(
        server: web_sandbox.Server) -> None:
    """Each round every client reads, then all send the next count on what they read."""
    all_read = threading.Barrier(CLIENTS)
    statuses: list[list[int]] = [[] for _ in range(ROUNDS)]
    problems: list[str] = []

    def count() -> None:
        with httpx.Client(base_url=server.url, headers=server.authorization, timeout=60) as client:
            for round_statuses in statuses:
                read = client.get("/api/v1/afp")
                share = read.json()["time_machine"]["share"]
                following = int(share.removeprefix("count-")) + 1 if share else 1
                all_read.wait(timeout=60)
                answer = client.patch("/api/v1/afp",
                                      json={"time_machine": {"share": f"count-{following}"}},
                                      headers={"If-Match": read.headers["ETag"]})
                round_statuses.append(answer.status_code)
                if answer.status_code == 412 and answer.headers["ETag"] == read.headers["ETag"]:
                    problems.append("a 412 named the revision that was sent")
                all_read.wait(timeout=60)  # every write of the round answered

    clients = [threading.Thread(target=count) for _ in range(CLIENTS)]
    for thread in clients:
        thread.start()
    for thread in clients:
        thread.join()
    assert not problems, problems
    assert [sorted(round_statuses) for round_statuses in statuses] == [
        [200] + [412] * (CLIENTS - 1)] * ROUNDS
    final = httpx.get(f"{server.url}api/v1/afp", headers=server.authorization).json()
    assert final["time_machine"]["share"] == f"count-{ROUNDS}"


# Every write road of the back end: each must wait for the settings lock.
WRITE_ROADS = [
    ("PUT", "afp/quick-disconnect", {"on": True}),
    ("POST", "afp/apply", {"time_machine_share": "Backups"}),
    ("PATCH", "afp", {"quick_disconnect": True}),
]


@pytest.mark.timeout(60)
def test_no_write_goes_around_the_settings_lock_another_writer_holds(
        server: web_sandbox.Server, client: httpx.Client, sandbox: Path) -> None:
    lock_file = sandbox / "run/lock/kova/settings.lock"
    lock_file.parent.mkdir(parents=True, exist_ok=True)
    files = sandbox_files(sandbox)
    with lock_file.open("w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # as the command holds it while it writes
        etag = etag_of(client)
        # One after the other: each waits the binding's 10 s for the lock.
        answers = [client.request(method, f"/api/v1/{path}", json=body, headers={"If-Match": etag})
                   for method, path, body in WRITE_ROADS]
    for answer in answers:
        assert answer.status_code == 503, answer.text
        assert answer.headers["Retry-After"] == "1"
        assert "settings lock" in answer.json()["detail"]
    assert sandbox_files(sandbox) == files
