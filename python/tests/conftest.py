"""Fixtures: a temporary copy of the bundled sandbox as KOVA_ROOT, its daemons ended afterwards."""

from __future__ import annotations

import os
import shutil
import signal
import time
from collections.abc import Iterator
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUNDLED_SANDBOX = REPOSITORY / "examples" / "sandbox"
SANDBOX_DAEMONS = ("afpd", "atalkd")
DAEMON_END_SECONDS = 3.0


def _has_ended(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
    except (OSError, IndexError):
        return True
    return state == "Z"


def end_sandbox_daemons(root: Path) -> None:
    """Ends the daemons that root's pid files name, as the sandbox's own scripts would."""
    for pid_file in (root / "run").glob("*.pid"):
        try:
            pid = int(pid_file.read_text().strip())
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except (OSError, ValueError):
            continue
        if name not in SANDBOX_DAEMONS:
            continue
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + DAEMON_END_SECONDS
        while not _has_ended(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if not _has_ended(pid):
            os.kill(pid, signal.SIGKILL)


def snapshot(root: Path) -> dict[str, bytes]:
    """Every regular file under root, by relative path: what a refused call must leave alone."""
    return {
        str(path.relative_to(root)): path.read_bytes()
        for path in sorted(root.rglob("*"))
        if path.is_file() and not path.is_symlink() and "lock" not in path.parts
    }


@pytest.fixture
def sandbox(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Path]:
    root = tmp_path / "sandbox"
    shutil.copytree(BUNDLED_SANDBOX, root, symlinks=True)
    monkeypatch.setenv("KOVA_ROOT", str(root))
    try:
        yield root
    finally:
        end_sandbox_daemons(root)
