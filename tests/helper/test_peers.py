# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Who may connect, by the kernel's credentials; and that the socket's folder and mode say the same."""

import grp
import os
import pwd
import shutil
import stat
import subprocess
from pathlib import Path
from typing import Iterator

import pytest
from helper_sandbox import Helper, start_helper

NOBODY = pwd.getpwnam("nobody")
WEB_USER = "daemon"  # an account every Debian has, standing in for the web front's
ADMIN_GROUP = "users"
# A client run with other credentials: the first line the helper sends, after a hello.
CLIENT = """
import socket, sys
connection = socket.socket(socket.AF_UNIX)
connection.settimeout(20)
connection.connect(sys.argv[1])
connection.sendall(b'{"v":1,"id":1,"op":"hello"}\\n')
sys.stdout.write(connection.makefile("r").readline())
"""


@pytest.fixture
def open_folder(tmp_path: Path) -> Iterator[Path]:
    """A folder every user may reach, for the socket (the test's own folders are root's alone)."""
    folder = Path(os.environ.get("TMPDIR", "/tmp")) / f"kovaafp-helper-test-{os.getpid()}-{tmp_path.name}"
    folder.mkdir(mode=0o755)
    folder.chmod(0o755)
    try:
        yield folder
    finally:
        shutil.rmtree(folder)


@pytest.fixture
def helper_for_others(sandbox: Path, tmp_path: Path, open_folder: Path) -> Iterator[Helper]:
    running = start_helper(sandbox, tmp_path / "helper.log",
                           ["--web-user", WEB_USER, "--group", ADMIN_GROUP,
                            "--socket", str(open_folder / "kovaafp" / "helper.sock")],
                           socket_path=open_folder / "kovaafp" / "helper.sock")
    try:
        yield running
    finally:
        assert running.stop() == 0, running.log.read_text()


def first_line_as(socket_path: Path, uid: int, gid: int, groups: list[int]) -> str:
    """What the helper sends a client of these credentials (setpriv sets them before the exec)."""
    identity = ["--reuid", str(uid), "--regid", str(gid),
                "--groups", ",".join(map(str, groups))] if groups else [
                "--reuid", str(uid), "--regid", str(gid), "--clear-groups"]
    finished = subprocess.run(["setpriv", *identity, "/usr/bin/python3", "-P", "-c", CLIENT, str(socket_path)],
                              capture_output=True, text=True, timeout=30)
    return finished.stdout + finished.stderr


def test_the_folder_and_the_socket_let_only_root_and_the_group_in(helper_for_others: Helper) -> None:
    group = grp.getgrnam(ADMIN_GROUP).gr_gid
    folder = helper_for_others.socket_path.parent
    for path, mode in ((folder, 0o750), (helper_for_others.socket_path, 0o660)):
        status = path.lstat()
        assert (stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid) == (mode, 0, group), path
    # The file system stops a stranger before the helper is reached.
    assert "PermissionError" in first_line_as(helper_for_others.socket_path, NOBODY.pw_uid, NOBODY.pw_gid, [])


def test_the_credentials_decide_even_when_the_socket_is_open_to_all(helper_for_others: Helper) -> None:
    helper_for_others.socket_path.parent.chmod(0o755)
    helper_for_others.socket_path.chmod(0o666)
    admins = grp.getgrnam(ADMIN_GROUP).gr_gid
    web_user = pwd.getpwnam(WEB_USER)
    cases: list[tuple[str, int, int, list[int], bool]] = [
        ("nobody", NOBODY.pw_uid, NOBODY.pw_gid, [], False),
        ("nobody in the admin group", NOBODY.pw_uid, NOBODY.pw_gid, [admins], True),
        ("nobody with the admin group as its own", NOBODY.pw_uid, admins, [], True),
        ("the web front's user", web_user.pw_uid, web_user.pw_gid, [], True),
        ("root", 0, 0, [], True),
    ]
    for name, uid, gid, groups, allowed in cases:
        line = first_line_as(helper_for_others.socket_path, uid, gid, groups)
        if allowed:
            assert f'"ok":true,"result":{{"versions":[1]' in line and f'"uid":{uid},' in line, (name, line)
        else:
            assert line == (
                '{"v":1,"id":null,"ok":false,"error":{"kind":"forbidden","message":"uid 65534 may not use '
                f'the AFP settings helper: only root, the user {WEB_USER} and the members of the group '
                f'{ADMIN_GROUP} may"}}}}\n'), (name, line)
