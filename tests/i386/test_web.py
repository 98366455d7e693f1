# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The installed kovaafp-web over the bundled sandbox: GET /api/v1/afp answers the
sandbox's settings."""

from __future__ import annotations

import json
import re
import subprocess
import time
import urllib.error
import urllib.request
from collections.abc import Iterator
from pathlib import Path

import pytest
from sandbox_document import bundled_sandbox_document

SERVER = "/usr/bin/kovaafp-web"
START_SECONDS = 30
ANNOUNCEMENT = re.compile(r"kovaafp-web: open (http://\S+?/)#token=")


def get(url: str, headers: dict[str, str]) -> tuple[int, bytes]:
    request = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


@pytest.fixture
def server(sandbox: Path, tmp_path: Path) -> Iterator[tuple[str, str]]:
    """The server's address and token, once it answers."""
    log = tmp_path / "kovaafp-web.log"
    token_file = tmp_path / "token"
    with log.open("wb") as output:
        process = subprocess.Popen(
            [SERVER, "--root", str(sandbox), "--port", "0", "--token-file", str(token_file)],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + START_SECONDS
        while True:
            announced = ANNOUNCEMENT.search(log.read_text(errors="replace"))
            if announced and token_file.is_file():
                break
            assert process.poll() is None, log.read_text(errors="replace")
            assert time.monotonic() < deadline, f"no announcement in {START_SECONDS} s:\n{log.read_text()}"
            time.sleep(0.05)
        yield announced.group(1), token_file.read_text().strip()
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def test_get_afp_answers_the_sandboxs_settings(server: tuple[str, str]) -> None:
    url, token = server
    status, body = get(url + "api/v1/afp", {"Authorization": f"Bearer {token}"})
    assert status == 200, body
    assert json.loads(body) == bundled_sandbox_document(daemons_running=True)

