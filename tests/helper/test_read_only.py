# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-helper --stdio --read-only: a user without rights reads the settings as that user, and changes nothing."""

import json
import os
import pwd
import subprocess
import time
from pathlib import Path
from typing import Any, Iterator, Optional, Sequence

import pytest
import web_sandbox
from helper_sandbox import ANSWER_SECONDS, SHOWING_ITS_MODULES, helper_program, kept_out_modules

import kovaafp

NOBODY = pwd.getpwnam("nobody")


class StdioHelper:
    """The read-only helper as a user runs it, one request line in, one answer line out."""

    def __init__(self, root: Path, as_nobody: bool = True, program: Optional[Sequence[str]] = None,
                 environment: Optional[dict[str, str]] = None) -> None:
        identity = ["setpriv", "--reuid", str(NOBODY.pw_uid), "--regid", str(NOBODY.pw_gid),
                    "--clear-groups"] if as_nobody else []
        self.process = subprocess.Popen(
            [*identity, *(program or [str(helper_program())]), "--stdio", "--read-only", "--root", str(root)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self._next_id = 0

    def request(self, op: str, **arguments: Any) -> dict[str, Any]:
        assert self.process.stdin is not None and self.process.stdout is not None
        self._next_id += 1
        self.process.stdin.write(json.dumps({"v": 1, "id": self._next_id, "op": op, **arguments}).encode() + b"\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        assert line.endswith(b"\n"), (line, self.finish())
        answer: dict[str, Any] = json.loads(line)
        assert answer["id"] == self._next_id, answer
        return answer

    def read(self) -> dict[str, Any]:
        assert self.process.stdout is not None
        message: dict[str, Any] = json.loads(self.process.stdout.readline())
        return message

    def result(self, op: str, **arguments: Any) -> dict[str, Any]:
        answer = self.request(op, **arguments)
        assert answer["ok"] is True, answer
        result: dict[str, Any] = answer["result"]
        return result

    def finish(self) -> tuple[int, str]:
        """Closes its input, as Cockpit closes a channel; its exit status and what it logged."""
        _, log = self.process.communicate(timeout=ANSWER_SECONDS)
        return self.process.returncode, log.decode(errors="replace")


@pytest.fixture
def open_sandbox() -> Iterator[Path]:
    with web_sandbox.sandbox_anyone_may_read("read-only") as root:
        yield root


@pytest.fixture
def viewer(open_sandbox: Path) -> Iterator[StdioHelper]:
    helper = StdioHelper(open_sandbox)
    try:
        yield helper
    finally:
        if helper.process.poll() is None:
            helper.process.kill()
        helper.process.communicate(timeout=ANSWER_SECONDS)


def stored_files(root: Path) -> dict[str, bytes]:
    return {os.fspath(path.relative_to(root)): path.read_bytes()
            for path in sorted((root / "etc").rglob("*")) + sorted((root / "usr").rglob("*")) if path.is_file()}


def test_a_user_without_rights_reads_the_settings_as_that_user(viewer: StdioHelper, open_sandbox: Path) -> None:
    hello = viewer.result("hello")
    assert hello["uid"] == NOBODY.pw_uid
    assert set(hello["ops"]) == {"hello", "document", "plan", "watch", "unwatch", "events"}

    read = viewer.result("document")

    assert "unreadable" not in read["document"], read
    assert read["document"]["quick_disconnect"] is False
    assert read["document"]["appletalk"]["server_zone"] == "Engineering"
    assert read["revision"] == kovaafp.revision(read["document"])
    plan = viewer.result("plan", desired={"appletalk": {"server_zone": "Sales"}})["plan"]
    assert plan["base"] == read["revision"]
    assert viewer.result("events", limit=5)["events"] == []
    assert viewer.finish()[0] == 0


def test_a_read_only_helper_refuses_every_change_and_keeps_the_connection(viewer: StdioHelper,
                                                                          open_sandbox: Path) -> None:
    before = stored_files(open_sandbox)
    revision = viewer.result("document")["revision"]

    refused = viewer.request("apply", desired={"quick_disconnect": True}, expect_revision=revision)

    assert refused["ok"] is False
    assert refused["error"]["kind"] == "forbidden"
    assert f"read-only as uid {NOBODY.pw_uid}" in refused["error"]["message"]
    assert viewer.result("document")["revision"] == revision  # still answering
    assert stored_files(open_sandbox) == before


def test_answers_still_on_their_way_out_when_the_input_ends_are_all_sent(open_sandbox: Path) -> None:
    # More answers than a pipe holds (64 KiB), and nothing read of them before the input
    # has ended and the helper has had the time to answer them all.
    requests = b"".join(json.dumps({"v": 1, "id": number, "op": "document"}).encode() + b"\n"
                        for number in range(200))
    helper = StdioHelper(open_sandbox)
    assert helper.process.stdin is not None and helper.process.stdout is not None
    helper.process.stdin.write(requests)
    helper.process.stdin.close()
    time.sleep(2)
    output = helper.process.stdout.read()
    helper.process.wait(timeout=ANSWER_SECONDS)

    answers = [json.loads(line) for line in output.splitlines()]
    assert len(output) > 65536
    assert [answer["id"] for answer in answers] == list(range(200))
    assert all(answer["ok"] for answer in answers)
    assert helper.process.returncode == 0


def test_the_watch_of_a_read_only_helper_tells_the_settings(viewer: StdioHelper, open_sandbox: Path) -> None:
    assert viewer.result("watch") == {"watch": True}
    event = viewer.read()
    assert event["event"] == "settings"
    assert event["data"]["document"]["appletalk"]["server_zone"] == "Engineering"
    assert viewer.result("unwatch") == {"watch": False}


def test_a_part_the_user_cannot_read_is_told_and_the_rest_is_read(open_sandbox: Path) -> None:
    (open_sandbox / "etc/kova/timemachine.conf").chmod(0o600)
    helper = StdioHelper(open_sandbox)

    read = helper.result("document")

    assert read["revision"] is None
    assert [part["part"] for part in read["document"]["unreadable"]] == ["time_machine"]
    assert read["document"]["time_machine"] is None
    assert read["document"]["appletalk"]["server_zone"] == "Engineering"
    assert helper.finish()[0] == 0


def test_the_helper_imports_nothing_it_has_no_use_for(open_sandbox: Path) -> None:
    # The program's own start, then the modules it holds once it served one read.
    helper = StdioHelper(open_sandbox, as_nobody=False, program=SHOWING_ITS_MODULES,
                         environment=web_sandbox.library_environment())
    assert helper.result("document")["revision"]
    status, log = helper.finish()
    imported = json.loads(log.splitlines()[-1])

    assert status == 0
    assert {"kovaafp", "kovaafp_helper.server", "asyncio"} <= set(imported), log
    assert kept_out_modules(imported) == []


@pytest.mark.parametrize("options", [["--stdio"], ["--read-only"], ["--stdio", "--read-only", "--socket", "x"]])
def test_read_only_is_only_the_standard_streams(options: Sequence[str], open_sandbox: Path) -> None:
    finished = subprocess.run([str(helper_program()), *options, "--root", str(open_sandbox)],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=ANSWER_SECONDS)
    assert finished.returncode == 2
    assert b"go together" in finished.stderr or b"no meaning with --stdio" in finished.stderr
