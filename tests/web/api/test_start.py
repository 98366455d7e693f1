# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Starting kovaafp-web: the token file, the address it prints, what it refuses."""

import os
import re
import select
import subprocess
import time
from pathlib import Path
from typing import Callable

import pytest

import web_sandbox
from kovaafp_web.token_file import TokenFileError, load_or_create_token

START_SECONDS = 20


def test_a_missing_token_file_is_made_with_mode_0600_and_a_random_token(tmp_path: Path) -> None:
    first = load_or_create_token(tmp_path / "new" / "token")
    second = load_or_create_token(tmp_path / "other" / "token")
    assert (tmp_path / "new" / "token").stat().st_mode & 0o777 == 0o600
    assert (tmp_path / "new").stat().st_mode & 0o777 == 0o700
    assert re.fullmatch(r"[A-Za-z0-9_-]{43}", first)
    assert first != second
    assert load_or_create_token(tmp_path / "new" / "token") == first  # kept across starts


GOOD_TOKEN = "k" * 32


# (what is at the token's place, how it is made, what the refusal says)
def regular(contents: str, mode: int = 0o600) -> Callable[[Path], None]:
    def make(path: Path) -> None:
        path.write_text(contents)
        path.chmod(mode)
    return make


def link_to_a_good_token(path: Path) -> None:
    target = path.with_name("elsewhere")
    regular(GOOD_TOKEN + "\n")(target)
    path.symlink_to(target)


def in_an_open_folder(mode: int) -> Callable[[Path], None]:
    def make(path: Path) -> None:
        regular(GOOD_TOKEN + "\n")(path)
        path.parent.chmod(mode)
    return make


TOKEN_FILES = [
    ("readable by others", regular("secret-token-" + GOOD_TOKEN, 0o644), "chmod 600"),
    ("readable by the group", regular(GOOD_TOKEN, 0o640), "chmod 600"),
    ("empty", regular(""), "remove the file"),
    ("two words", regular("two words\n"), "remove the file"),
    ("one character", regular("x\n"), "at least 32"),
    ("31 characters", regular("k" * 31), "at least 32"),
    ("a FIFO", lambda path: os.mkfifo(path, 0o600), "not a regular file"),
    ("a link", link_to_a_good_token, "not a regular file"),
    ("a link to a device", lambda path: path.symlink_to("/dev/zero"), "not a regular file"),
    ("a folder", lambda path: path.mkdir(mode=0o700), "not a regular file"),
    ("in a folder all may write", in_an_open_folder(0o777), "chmod go-w"),
    ("in a folder the group may write", in_an_open_folder(0o770), "chmod go-w"),
]


@pytest.mark.parametrize(("make", "says"), [t[1:] for t in TOKEN_FILES],
                         ids=[t[0] for t in TOKEN_FILES])
def test_a_token_file_that_is_no_safe_secret_is_refused_saying_what_to_do(
        tmp_path: Path, make: Callable[[Path], None], says: str) -> None:
    folder = tmp_path / "folder"
    folder.mkdir(mode=0o700)
    token_file = folder / "token"
    make(token_file)
    try:
        with pytest.raises(TokenFileError, match=re.escape(says)):
            load_or_create_token(token_file)
    finally:
        folder.chmod(0o700)


def test_a_token_of_32_characters_in_a_folder_of_ones_own_is_taken(tmp_path: Path) -> None:
    regular(GOOD_TOKEN + "\n")(tmp_path / "token")
    assert load_or_create_token(tmp_path / "token") == GOOD_TOKEN


def test_the_default_place_needs_no_runtime_folder(tmp_path: Path) -> None:
    environment = {**web_sandbox.library_environment(), "HOME": str(tmp_path)}
    environment.pop("XDG_RUNTIME_DIR", None)
    environment.pop("XDG_CONFIG_HOME", None)
    shown = subprocess.run(
        [web_sandbox.PYTHON, "-c", "from kovaafp_web.token_file import default_token_path; "
                                   "print(default_token_path())"],
        env=environment, capture_output=True, text=True, check=True).stdout.strip()
    expected = "/run/kovaafp-web/token" if os.geteuid() == 0 else \
        f"{tmp_path}/.config/kovaafp-web/token"
    assert shown == expected


def run_server(arguments: list[str], stdout: int, stderr: int) -> subprocess.Popen[bytes]:
    return subprocess.Popen([web_sandbox.PYTHON, "-m", "kovaafp_web", *arguments],
                            env=web_sandbox.library_environment(), stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr)


def test_a_refused_token_file_stops_the_start(tmp_path: Path) -> None:
    token_file = tmp_path / "token"
    token_file.write_text("secret-token\n")
    token_file.chmod(0o644)
    server = run_server(["--port", "0", "--token-file", str(token_file)],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output, errors = server.communicate(timeout=START_SECONDS)
    assert server.returncode == 1
    assert b"mode 0600" in errors
    assert b"secret-token" not in output + errors


def test_a_root_that_is_no_folder_stops_the_start(tmp_path: Path) -> None:
    server = run_server(["--root", str(tmp_path / "missing"), "--port", "0",
                         "--token-file", str(tmp_path / "token")],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, errors = server.communicate(timeout=START_SECONDS)
    assert server.returncode == 2
    assert b"no such folder" in errors


def test_a_log_gets_the_address_without_the_token(server: web_sandbox.Server) -> None:
    log = server.log.read_text()
    assert f"open {server.url}#token=<the token in " in log
    assert server.token not in log


def test_a_terminal_gets_the_address_with_the_token(sandbox: Path, tmp_path: Path) -> None:
    controller, terminal = os.openpty()
    server = run_server(["--root", str(sandbox), "--port", "0",
                         "--token-file", str(tmp_path / "token")],
                        stdout=terminal, stderr=subprocess.DEVNULL)
    os.close(terminal)
    try:
        shown = b""
        deadline = time.monotonic() + START_SECONDS
        while b"\n" not in shown and time.monotonic() < deadline:
            if select.select([controller], [], [], 0.5)[0]:
                shown += os.read(controller, 4096)
        token = (tmp_path / "token").read_text().strip()
        assert re.match(rb"kovaafp-web: open http://127\.0\.0\.1:\d+/#token=" + token.encode()
                        + rb"\r?\n", shown), shown
    finally:
        server.terminate()
        server.wait(timeout=10)
        os.close(controller)


def build_folder() -> Path:
    return Path(web_sandbox.library_environment()["KOVAAFP_LIBRARY"]).parents[1]


def test_the_build_trees_command_starts_without_any_environment(
        sandbox: Path, tmp_path: Path) -> None:
    # As from a shell whose python3 has no FastAPI: no PYTHONPATH, no library path.
    command = build_folder() / "bin" / "kovaafp-web"
    environment = {"PATH": "/nonexistent:/usr/bin:/bin", "HOME": str(tmp_path)}
    server = subprocess.Popen([str(command), "--root", str(sandbox), "--port", "0",
                               "--token-file", str(tmp_path / "token")],
                              env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        assert server.stdout is not None
        line = server.stdout.readline().decode()
        if line.startswith("kovaafp-helper: listening on "):  # the helper it started, first
            line = server.stdout.readline().decode()
        assert re.match(r"kovaafp-web: open http://127\.0\.0\.1:\d+/#token=<the token in ", line), line
    finally:
        server.terminate()
        server.wait(timeout=10)
