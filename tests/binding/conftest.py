# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Fixtures: a temporary copy of the bundled sandbox as KOVA_ROOT, its daemons ended afterwards."""

from __future__ import annotations

import shutil
import subprocess
import sys
from collections.abc import Iterator
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUNDLED_SANDBOX = REPOSITORY / "examples" / "sandbox"
SANDBOX_SCRIPT = REPOSITORY / "scripts" / "sandbox.sh"
# The tables of cases that every surface's tests share.
sys.path.insert(0, str(REPOSITORY / "tests" / "support"))


def end_sandbox_daemons(root: Path) -> None:
    """Ends the daemons that root's pid files name, with the sandbox script users run."""
    subprocess.run(["bash", str(SANDBOX_SCRIPT), "stop", str(root)], check=True,
                   stdout=subprocess.DEVNULL)


def snapshot(root: Path) -> dict[str, bytes]:
    """Every regular file under root, by relative path: what a refused call must leave alone."""
    return {
        str(path.relative_to(root)): path.read_bytes()
        for path in sorted(root.rglob("*"))
        if path.is_file() and not path.is_symlink() and "lock" not in path.parts
    }


def store_share_directly(root: Path, share: str) -> None:
    """Makes share the Time Machine share as another program would, past the binding's rules:
    in the stand-in's own store."""
    store = root / "etc/kova/timemachine.conf"
    kept = [line for line in store.read_text().splitlines() if not line.startswith(("afp_enabled=", "afp_share="))]
    store.write_text("\n".join([*kept, "afp_enabled=yes", f"afp_share={share}"]) + "\n")


@pytest.fixture
def sandbox(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Path]:
    root = tmp_path / "sandbox"
    shutil.copytree(BUNDLED_SANDBOX, root, symlinks=True)
    monkeypatch.setenv("KOVA_ROOT", str(root))
    try:
        yield root
    finally:
        end_sandbox_daemons(root)
