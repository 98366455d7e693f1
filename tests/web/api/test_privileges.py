# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Least privilege, as the machine sees it: the listening front holds none, cannot write the
settings, and its helper lets only its peers in, and only for the settings operations.

The sandbox lies in a folder every user may pass, so that only the files' own
modes and the helper's check of its peers stand between a user and the settings.
"""

import json
import os
import pwd
import subprocess
from pathlib import Path
from typing import Iterator

import pytest

import web_sandbox

if os.geteuid() != 0:
    pytest.skip("the front gives up root only when it has it", allow_module_level=True)

NOBODY = pwd.getpwnam("nobody")
CAPABILITY_SETS = ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb")
# Writes each path it is given; prints what each write did.
WRITER = """
import json, sys
outcome = {}
for path in sys.argv[1:]:
    try:
        with open(path, "r+b"):
            outcome[path] = "written"
    except OSError as failure:
        outcome[path] = type(failure).__name__
print(json.dumps(outcome))
"""
# One request line to the helper at argv[1]; prints every line it answers until it closes.
CLIENT = """
import socket, sys
connection = socket.socket(socket.AF_UNIX)
connection.settimeout(20)
connection.connect(sys.argv[1])
connection.sendall(sys.argv[2].encode() + b"\\n")
sys.stdout.write(connection.makefile("r").readline())
"""


@pytest.fixture
def open_sandbox() -> Iterator[Path]:
    with web_sandbox.sandbox_anyone_may_read("front-test") as root:
        yield root


@pytest.fixture
def front(open_sandbox: Path, tmp_path: Path) -> Iterator[web_sandbox.Server]:
    running = web_sandbox.start_server(open_sandbox, tmp_path)
    try:
        yield running
    finally:
        running.stop()


def status_of(pid: int) -> dict[str, str]:
    lines = Path(f"/proc/{pid}/status").read_text().splitlines()
    return {name: value.strip() for name, _, value in (line.partition(":") for line in lines)}


def as_identity(status: dict[str, str], program: str, *arguments: str) -> str:
    """What program prints, run with the uid, gid and groups of a process's status."""
    uid, gid = status["Uid"].split()[0], status["Gid"].split()[0]
    groups = status["Groups"].split()
    identity = ["--groups", ",".join(groups)] if groups else ["--clear-groups"]
    finished = subprocess.run(["setpriv", "--reuid", uid, "--regid", gid, *identity,
                               web_sandbox.PYTHON, "-P", "-c", program, *arguments],
                              capture_output=True, text=True, timeout=30)
    assert finished.returncode == 0, finished.stderr
    return finished.stdout


def settings_files(root: Path) -> list[Path]:
    listed = subprocess.run([web_sandbox.PYTHON, "-c", "import kovaafp; print('\\n'.join(map(str, "
                             "kovaafp.settings_file_paths())))"],
                            env={**web_sandbox.library_environment(), "KOVA_ROOT": str(root)},
                            capture_output=True, text=True, check=True, timeout=30).stdout.split()
    files = [Path(path) for path in listed if Path(path).exists()]
    assert files and all(root in path.parents for path in files), listed
    return files


def test_the_listening_front_is_no_root_and_has_no_capabilities(front: web_sandbox.Server) -> None:
    status = status_of(front.process.pid)
    assert all(ids != "0" for ids in status["Uid"].split() + status["Gid"].split()), status["Uid"]
    assert pwd.getpwuid(int(status["Uid"].split()[0])).pw_name == "kovaafp-web"
    assert {name: int(status[name], 16) for name in CAPABILITY_SETS} == dict.fromkeys(CAPABILITY_SETS, 0)
    assert status["NoNewPrivs"] == "1"


def test_as_the_fronts_user_no_settings_file_can_be_written(
        front: web_sandbox.Server, open_sandbox: Path) -> None:
    files = settings_files(open_sandbox)
    outcome = json.loads(as_identity(status_of(front.process.pid), WRITER, *map(str, files)))
    assert outcome == {str(path): "PermissionError" for path in files}
    # The same writer as root does write: the check above is the front's identity, not a typo.
    assert json.loads(as_identity(status_of(os.getpid()), WRITER, str(files[0]))) == {str(files[0]): "written"}


def test_the_helper_refuses_nobody_and_everything_but_the_settings_operations(
        front: web_sandbox.Server, open_sandbox: Path) -> None:
    socket_path = open_sandbox / "run" / "kovaafp" / "helper.sock"
    # Opened wide by mistake: the helper's check of its peer still keeps nobody out.
    socket_path.parent.chmod(0o755)
    socket_path.chmod(0o666)
    nobody = {"Uid": str(NOBODY.pw_uid), "Gid": str(NOBODY.pw_gid), "Groups": ""}
    refused = json.loads(as_identity(nobody, CLIENT, str(socket_path), '{"v":1,"id":1,"op":"hello"}'))
    assert refused["error"]["kind"] == "forbidden" and refused["id"] is None
    assert refused["error"]["message"].startswith(f"uid {NOBODY.pw_uid} may not use the AFP settings helper")

    front_user = status_of(front.process.pid)
    for request, kind in [
        ({"op": "exec", "program": "/bin/sh"}, "unknown-op"),
        ({"op": "read_file", "path": "/etc/shadow"}, "unknown-op"),
        ({"op": "document", "path": "/etc/shadow"}, "bad-request"),
        ({"op": "set_server_zone", "zone": "Lab", "file": "/etc/afp.conf"}, "bad-request"),
        ({"op": "set_bonjour", "enabled": "yes; reboot"}, "bad-request"),
    ]:
        line = json.dumps({"v": 1, "id": 1, **request})
        answer = json.loads(as_identity(front_user, CLIENT, str(socket_path), line))
        assert answer["ok"] is False and answer["error"]["kind"] == kind, (request, answer)
    allowed = json.loads(as_identity(front_user, CLIENT, str(socket_path), '{"v":1,"id":1,"op":"document"}'))
    assert allowed["ok"] is True and allowed["result"]["document"]["appletalk"]["server_zone"] == "Engineering"


def as_nobody() -> None:
    os.setgroups([])
    os.setresgid(NOBODY.pw_gid, NOBODY.pw_gid, NOBODY.pw_gid)
    os.setresuid(NOBODY.pw_uid, NOBODY.pw_uid, NOBODY.pw_uid)


def test_started_by_a_user_the_front_and_its_helper_run_as_that_user(open_sandbox: Path) -> None:
    # A sandbox the user owns, and a folder of the user's own for the token.
    subprocess.run(["chown", "-R", f"{NOBODY.pw_uid}:{NOBODY.pw_gid}", str(open_sandbox)], check=True)
    work = open_sandbox.parent / "work"
    work.mkdir(mode=0o700)
    os.chown(work, NOBODY.pw_uid, NOBODY.pw_gid)
    front = web_sandbox.start_server(open_sandbox, work, preexec_fn=as_nobody)
    try:
        helpers = [helper for keeper in Path(f"/proc/{front.process.pid}/task/{front.process.pid}/children")
                   .read_text().split()
                   for helper in Path(f"/proc/{keeper}/task/{keeper}/children").read_text().split()]
        for pid in [front.process.pid, *map(int, helpers)]:
            assert status_of(pid)["Uid"].split()[0] == str(NOBODY.pw_uid), pid
        assert len(helpers) == 1
        import httpx

        answer = httpx.put(f"{front.url}api/v1/afp/quick-disconnect", json={"on": True},
                           headers=front.authorization, timeout=30)
        assert answer.status_code == 200 and answer.json()["quick_disconnect"] is True
    finally:
        front.stop()
