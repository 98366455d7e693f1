# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

import sys
from pathlib import Path
from typing import Iterator

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import helper_sandbox  # noqa: E402
import web_sandbox  # noqa: E402  (on the path helper_sandbox gave)
from helper_sandbox import Client, Helper  # noqa: E402

sys.path.insert(0, str(helper_sandbox.REPOSITORY / "python"))  # the packages, for what they name


@pytest.fixture
def sandbox(tmp_path: Path) -> Iterator[Path]:
    with web_sandbox.sandbox_at(tmp_path / "root") as root:
        yield root


@pytest.fixture
def helper(sandbox: Path, tmp_path: Path) -> Iterator[Helper]:
    running = helper_sandbox.start_helper(sandbox, tmp_path / "helper.log")
    try:
        yield running
    finally:
        assert running.stop() == 0, running.log.read_text()


@pytest.fixture
def client(helper: Helper) -> Iterator[Client]:
    with helper.client() as connected:
        yield connected
