# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fixtures of the checks that scripts/i386-root.sh runs in an i386 root over the
installed packages: the tree is mounted read-only, so every check works on copies."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from collections.abc import Iterator
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUNDLED_SANDBOX = REPOSITORY / "examples" / "sandbox"
SANDBOX_SCRIPT = REPOSITORY / "scripts" / "sandbox.sh"
# The bundled sandbox's document, which the binding's tests compare against too.
sys.path.insert(0, str(REPOSITORY / "tests" / "support"))


def end_daemons(root: Path) -> None:
    subprocess.run(["bash", str(SANDBOX_SCRIPT), "stop", str(root)], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)


def start_daemons(root: Path) -> None:
    """The sandbox's daemons, started as at boot."""
    subprocess.run([str(root / "usr/kova/etc/rc.atalk")], env={**os.environ, "KOVA_ROOT": str(root)},
                   check=True, timeout=60)


@pytest.fixture
def sandbox(tmp_path: Path) -> Iterator[Path]:
    """A copy of the bundled sandbox with its daemons running; they are ended afterwards."""
    root = tmp_path / "sandbox"
    shutil.copytree(BUNDLED_SANDBOX, root, symlinks=True)
    try:
        start_daemons(root)
        yield root
    finally:
        end_daemons(root)
