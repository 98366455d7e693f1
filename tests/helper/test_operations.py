# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Each operation of the protocol against a sandbox: what it answers, and what it leaves on disk."""

import json
import time
from pathlib import Path
from typing import Any, Callable

import pytest

import helper_sandbox
import web_sandbox
from helper_sandbox import Client, Helper

WATCH_EVENT_SECONDS = 10
# The settings page's single changes: each op, a request, what the document then shows.
SINGLE_CHANGES: dict[str, tuple[dict[str, Any], Callable[[dict[str, Any]], Any]]] = {
    "set_quick_disconnect": ({"on": True}, lambda document: document["quick_disconnect"] is True),
    "set_appletalk": ({"enabled": True, "zone": "Sales"},
                      lambda document: document["appletalk"]["server_zone"] == "Sales"),
    "set_server_zone": ({"zone": ""}, lambda document: document["appletalk"]["server_zone"] == ""),
    "set_time_machine_share": ({"share": "Backups"}, lambda document: document["time_machine"]["share"] == "Backups"),
    "apply_afp_page": ({"time_machine_share": "Backups"},
                       lambda document: document["time_machine"]["share"] == "Backups"),
    "set_bonjour": ({"enabled": True}, lambda document: document["bonjour"]["enabled"] is True),
}


def test_hello_names_the_version_the_ops_and_the_peer(client: Client) -> None:
    hello = client.result("hello")
    assert hello["versions"] == [1]
    assert set(hello["ops"]) == {"hello", "document", "plan", "apply", "watch", "unwatch", "events",
                                 *SINGLE_CHANGES}
    assert hello["uid"] == 0 and hello["max_request_bytes"] == 65536


def test_document_carries_its_revision_and_a_plan_writes_nothing(client: Client, sandbox: Path) -> None:
    read = client.result("document")
    assert read["document"]["appletalk"]["server_zone"] == "Engineering"
    afpd_conf = sandbox / "usr/kova/etc/afpd.conf"
    before = afpd_conf.read_bytes()

    plan = client.result("plan", desired={"appletalk": {"server_zone": "Sales"}})["plan"]

    assert plan["base"] == read["revision"]
    assert [step["export"] for step in plan["steps"]] == ["KOVAAppleSetZoneValue"]
    assert plan["after"]["appletalk"]["server_zone"] == "Sales"
    assert afpd_conf.read_bytes() == before


def test_apply_at_the_revision_changes_the_file_and_answers_the_new_document(client: Client, sandbox: Path) -> None:
    revision = client.result("document")["revision"]

    applied = client.result("apply", desired={"quick_disconnect": True}, expect_revision=revision)

    assert applied["document"]["quick_disconnect"] is True
    assert applied["revision"] != revision
    assert [step["export"] for step in applied["done"]] == ["KOVAAFPDisconnectQuickSet"]
    assert b"0" in (sandbox / "etc/afp.conf").read_bytes()
    assert client.result("document")["revision"] == applied["revision"]


def test_apply_on_a_stale_revision_writes_nothing_and_tells_the_settings(client: Client, sandbox: Path) -> None:
    stale = client.result("document")["revision"]
    fresh = client.result("apply", desired={"bonjour": {"enabled": True}}, expect_revision=stale)["revision"]
    afp_conf = (sandbox / "etc/afp.conf").read_bytes()

    answer = client.request("apply", desired={"quick_disconnect": True}, expect_revision=stale)

    assert answer["ok"] is False and answer["error"]["kind"] == "conflict"
    assert answer["error"]["revision"] == fresh
    assert answer["error"]["document"]["bonjour"]["enabled"] is True
    assert (sandbox / "etc/afp.conf").read_bytes() == afp_conf


def test_a_step_that_fails_half_way_tells_what_was_done(client: Client, sandbox: Path) -> None:
    # The switch is stored, then the start script cannot be run: a change half done.
    (sandbox / "usr/kova/etc/rc.atalk").chmod(0o644)
    revision = client.result("document")["revision"]

    answer = client.request("apply", desired={"quick_disconnect": True, "appletalk": {"enabled": False}},
                            expect_revision=revision)

    assert answer["ok"] is False, answer
    error = answer["error"]
    assert error["kind"] == "partial"
    assert [step["export"] for step in error["done"]] == ["KOVAAFPDisconnectQuickSet"]
    assert error["failed"]["export"] == "KOREAppleSetZone"
    # The switch was stored and the AFP server ended before the script could not be run:
    # told as partly done, with what changed, as the web's 409 tells it.
    assert error["partly_done"] is True and error["not_running"] == ["afpd"]
    assert {"field": "appletalk.enabled", "before": True, "after": False} in error["changed"]
    assert error["document"]["quick_disconnect"] is True
    assert error["revision"] == client.result("document")["revision"]


def test_events_come_newest_first_within_the_limit(client: Client) -> None:
    revision = client.result("document")["revision"]
    revision = client.result("apply", desired={"bonjour": {"enabled": True}}, expect_revision=revision)["revision"]
    client.result("apply", desired={"bonjour": {"enabled": False}}, expect_revision=revision)

    events = client.result("events", limit=1)["events"]
    assert len(events) == 1 and events[0]["action"] == "switched off"
    assert [event["action"] for event in client.result("events")["events"][:2]] == ["switched off", "switched on"]


def test_a_watch_sends_the_settings_at_once_then_each_change_until_unwatch(helper: Helper, client: Client) -> None:
    watch = client.request("watch")
    assert watch["ok"] is True and watch["result"] == {"watch": True}
    first = client.read()
    assert first is not None and first["id"] == watch["id"] and first["event"] == "settings"
    assert "ok" not in first

    with helper.client() as writer:
        writer.result("apply", desired={"quick_disconnect": True}, expect_revision=first["data"]["revision"])
    changed = client.read()
    assert changed is not None and changed["event"] == "settings"
    assert changed["data"]["document"]["quick_disconnect"] is True

    # Requests go on beside the watch; after unwatch's answer no event comes.
    assert client.result("document")["revision"] == changed["data"]["revision"]
    assert client.result("unwatch") == {"watch": False}
    with helper.client() as writer:
        writer.result("apply", desired={"quick_disconnect": False}, expect_revision=changed["data"]["revision"])
    time.sleep(1.5)  # three looks at the files
    client.send({"v": 1, "id": "after", "op": "hello"})
    next_line = client.read()
    assert next_line is not None and next_line["id"] == "after", next_line


def break_time_machine_share(sandbox: Path) -> None:
    """A stored share with a control character: the Time Machine part cannot be read, the rest can."""
    stored = sandbox / "etc/kova/timemachine.conf"
    stored.write_bytes(stored.read_bytes().replace(b"afp_enabled=no", b"afp_enabled=yes")
                       + b"afp_share=Time\x01Machine\n")


def test_a_part_that_cannot_be_read_is_named_and_the_rest_still_told(client: Client, sandbox: Path) -> None:
    whole = client.result("document")["document"]
    watch = client.request("watch")
    first = client.read()
    assert first is not None and first["event"] == "settings"

    break_time_machine_share(sandbox)

    read = client.result("document")
    assert read["revision"] is None  # no change can be based on it
    [unreadable] = read["document"].pop("unreadable")
    assert (unreadable["part"], unreadable["function"]) == ("time_machine", "KOVAAFPTimeMachineGet")
    assert unreadable["last_error"] == 0x0E01 and "KOVAAFPTimeMachineGet" in unreadable["message"]
    assert read["document"] == {**whole, "time_machine": None}
    # The watch tells it as the web back end's does: a failure naming the parts.
    event = client.read()
    assert event is not None and event["id"] == watch["id"] and event["event"] == "failure", event
    assert event["data"]["unreadable"] == [unreadable]
    assert event["data"]["error"] == {key: unreadable[key] for key in ("function", "result", "last_error", "message")}
    # A change needs the whole document: it is refused and writes nothing.
    refused = client.request("apply", desired={"bonjour": {"enabled": True}}, expect_revision="any")
    assert refused["ok"] is False and refused["error"]["error"]["function"] == "KOVAAFPTimeMachineGet"


def test_the_helper_maps_no_tls_library(helper: Helper, client: Client) -> None:
    # libssl and libcrypto are 3.8 MiB resident that the helper has no use for (docs/helper.md).
    client.result("document")
    client.result("events")
    maps = Path(f"/proc/{helper.process.pid}/maps").read_text()
    assert "libkovaafp" in maps  # the helper itself, not the shell that started it
    assert "libcrypto" not in maps and "libssl" not in maps


@pytest.mark.parametrize("op", list(SINGLE_CHANGES))
def test_a_single_change_answers_the_document_it_left_and_holds_to_its_revisions(
        client: Client, sandbox: Path, op: str) -> None:
    values, shows = SINGLE_CHANGES[op]
    revision = client.result("document")["revision"]
    files = {path: path.read_bytes() for path in (sandbox / "etc").rglob("*") if path.is_file()}

    stale = client.request(op, **values, expect_revisions=["0123456789abcdef"])
    assert stale["ok"] is False and stale["error"]["kind"] == "conflict", stale
    assert stale["error"]["revision"] == revision
    assert {path: path.read_bytes() for path in files} == files  # nothing was written

    changed = client.result(op, **values, expect_revisions=["0123456789abcdef", revision])
    assert shows(changed["document"]), changed
    assert changed["revision"] == client.result("document")["revision"]
    assert ("changed" in changed) == (op == "set_bonjour")
    # Without expected revisions a change is made whatever the settings are at.
    assert shows(client.result(op, **values)["document"])


@pytest.mark.parametrize(("op", "arguments", "kind", "told"), [
    ("set_quick_disconnect", {"on": "yes"}, "bad-request", '"on" is a bool'),
    ("set_bonjour", {}, "bad-request", 'needs the argument "enabled"'),
    ("set_server_zone", {"zone": None}, "bad-request", '"zone" is a text'),
    ("set_server_zone", {"zone": "Lab", "path": "/etc/passwd"}, "bad-request", 'no argument "path"'),
    ("set_bonjour", {"enabled": True, "expect_revisions": "abc"}, "bad-request", "a list of at most 16"),
    ("set_bonjour", {"enabled": True, "expect_revisions": ["a"] * 17}, "bad-request", "a list of at most 16"),
    ("apply", {"desired": {}, "expect_revision": "a", "expect_revisions": ["a"]}, "bad-request", "not both"),
    ("apply", {"desired": {}}, "bad-request", 'needs the argument "expect_revision"'),
])
def test_a_single_change_takes_its_arguments_of_their_types_only(
        client: Client, op: str, arguments: dict[str, object], kind: str, told: str) -> None:
    answer = client.request(op, **arguments)
    assert answer["ok"] is False and answer["error"]["kind"] == kind, answer
    assert told in answer["error"]["message"]


def test_a_value_refused_in_a_single_change_names_the_requests_field_and_the_export(
        client: Client, sandbox: Path) -> None:
    afpd_conf = (sandbox / "usr/kova/etc/afpd.conf").read_bytes()
    answer = client.request("set_server_zone", zone="Z" * 200)
    assert answer["ok"] is False and answer["error"]["kind"] == "refused", answer
    assert (answer["error"]["field"], answer["error"]["export"]) == ("zone", "KOVAAppleSetZoneValue")
    assert (sandbox / "usr/kova/etc/afpd.conf").read_bytes() == afpd_conf


def test_any_revision_lets_an_apply_pass_whatever_the_settings_are_at(client: Client) -> None:
    applied = client.result("apply", desired={"bonjour": {"enabled": True}}, expect_revisions=["*"])
    assert applied["document"]["bonjour"]["enabled"] is True
def test_the_helper_imports_nothing_it_has_no_use_for(sandbox: Path, tmp_path: Path) -> None:
    # The program's own start on its socket, then every operation: the modules each brings in
    # stay, and are told once it stopped.
    helper = helper_sandbox.start_helper(sandbox, tmp_path / "helper.log", program=helper_sandbox.SHOWING_ITS_MODULES,
                                         environment=web_sandbox.library_environment())
    try:
        with helper.client() as client:
            revision = client.result("document")["revision"]
            client.result("watch")
            assert client.read() is not None  # the settings, at once
            client.result("unwatch")
            desired = {"bonjour": {"enabled": True}}
            client.result("plan", desired=desired)
            applied = client.result("apply", desired=desired, expect_revision=revision)
            client.result("set_bonjour", enabled=False, expect_revisions=[applied["revision"]])  # the web's single changes
            client.result("events")
    finally:
        status = helper.stop()
    imported = json.loads(helper.log.read_text().splitlines()[-1])

    assert status == 0
    assert {"kovaafp_helper.listening_socket", "kovaafp_helper.settings_watch", "kovaafp._apply",
            "kovaafp._event_log"} <= set(imported)
    assert helper_sandbox.kept_out_modules(imported) == []
