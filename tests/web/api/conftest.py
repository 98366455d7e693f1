# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

import sys
from pathlib import Path
from typing import Iterator

import httpx
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import web_sandbox  # noqa: E402

sys.path.insert(0, str(web_sandbox.REPOSITORY / "python"))  # kovaafp_web and kovaafp_helper, for their own functions
sys.path.insert(0, str(web_sandbox.REPOSITORY / "tests" / "support"))  # the bundled sandbox's document


@pytest.fixture
def sandbox(tmp_path: Path) -> Iterator[Path]:
    with web_sandbox.sandbox_at(tmp_path / "root") as root:
        yield root


@pytest.fixture
def server(sandbox: Path, tmp_path: Path) -> Iterator[web_sandbox.Server]:
    running = web_sandbox.start_server(sandbox, tmp_path)
    try:
        yield running
    finally:
        running.stop()


@pytest.fixture
def client(server: web_sandbox.Server) -> Iterator[httpx.Client]:
    """A client with the server's token."""
    with httpx.Client(base_url=server.url, headers=server.authorization, timeout=30) as authorized:
        yield authorized
