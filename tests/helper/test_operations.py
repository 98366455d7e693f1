# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Each operation of the protocol against a sandbox: what it answers, and what it leaves on disk."""

import json
import time
from pathlib import Path

import helper_sandbox
import web_sandbox
from helper_sandbox import Client, Helper

WATCH_EVENT_SECONDS = 10


def test_hello_names_the_version_the_ops_and_the_peer(client: Client) -> None:
    hello = client.result("hello")
    assert hello["versions"] == [1]
    assert set(hello["ops"]) == {"hello", "document", "plan", "apply", "watch", "unwatch", "events"}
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
            client.result("apply", desired=desired, expect_revision=revision)
            client.result("events")
    finally:
        status = helper.stop()
    imported = json.loads(helper.log.read_text().splitlines()[-1])

    assert status == 0
    assert {"kovaafp_helper.listening_socket", "kovaafp_helper.settings_watch", "kovaafp._apply",
            "kovaafp._event_log"} <= set(imported)
    assert helper_sandbox.kept_out_modules(imported) == []
