"""Starting kovaafp-web: the token file, the address it prints, what it refuses."""

import os
import re
import select
import subprocess
import time
from pathlib import Path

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


@pytest.mark.parametrize(("contents", "mode", "reason"), [
    ("secret-token\n", 0o644, "mode 0600"),
    ("secret-token\n", 0o640, "mode 0600"),
    ("", 0o600, "no usable token"),
    ("two words\n", 0o600, "no usable token"),
])
def test_a_token_file_that_is_no_secret_or_no_token_is_refused(
        tmp_path: Path, contents: str, mode: int, reason: str) -> None:
    token_file = tmp_path / "token"
    token_file.write_text(contents)
    token_file.chmod(mode)
    with pytest.raises(TokenFileError, match=reason):
        load_or_create_token(token_file)


def test_a_token_file_that_is_a_link_is_refused(tmp_path: Path) -> None:
    target = tmp_path / "elsewhere"
    target.write_text("secret-token\n")
    target.chmod(0o600)
    (tmp_path / "token").symlink_to(target)
    with pytest.raises(TokenFileError):
        load_or_create_token(tmp_path / "token")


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
