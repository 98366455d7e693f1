"""The type hints are as strict as the checks: mypy, as the project configures it, refuses a call
exactly when the call raises TypeError at run time."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import kovaafp

PACKAGE_FOLDER = Path(__file__).resolve().parents[1]
PROJECT_CONFIG = PACKAGE_FOLDER / "pyproject.toml"

# (call, whether it raises TypeError): one line each of the checked snippet.
CALLS = [
    ('kovaafp.set_server_zone(b"Sales")', False),
    ('kovaafp.set_server_zone("Sales")', False),
    ('kovaafp.set_server_zone(bytearray(b"Sales"))', True),
    ('kovaafp.set_server_zone(memoryview(b"Sales"))', True),
    ('kovaafp.set_appletalk(False, bytearray(b"Sales"))', True),
    ('kovaafp.zones(memoryview(b"eth0"))', True),
    ('kovaafp.set_time_machine_share(b"TM", old=bytearray(b"TM"))', True),
    ('kovaafp.delete_time_machine_share(memoryview(b"TM"))', True),
    ("kovaafp.set_quick_disconnect(1)", True),
    ("kovaafp.set_quick_disconnect(True)", False),
]


def mypy_refused_lines(snippet: Path, cache: Path) -> set[int]:
    env = dict(os.environ, MYPYPATH=str(PACKAGE_FOLDER))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--config-file", str(PROJECT_CONFIG),
         # Else a snippet under the current folder is named by a relative path, which the pattern misses.
         "--show-absolute-path", "--cache-dir", str(cache), str(snippet)],
        env=env, capture_output=True, text=True, timeout=300, check=False,
    )
    refused = {int(line) for line in re.findall(rf"^{re.escape(str(snippet))}:(\d+): error: .*\[arg-type\]$",
                                                done.stdout, re.MULTILINE)}
    others = [line for line in done.stdout.splitlines() if ": error:" in line and "[arg-type]" not in line]
    assert not others, done.stdout
    return refused


def raises_type_error(call: str) -> bool:
    try:
        eval(call, {"kovaafp": kovaafp})
    except TypeError:
        return True
    return False


def test_mypy_refuses_exactly_the_calls_that_raise_type_error(sandbox: Path, tmp_path: Path) -> None:
    snippet = tmp_path / "calls.py"
    snippet.write_text("import kovaafp\n" + "".join(f"{call}\n" for call, _ in CALLS), encoding="utf-8")
    expected = {number for number, (_, refused) in enumerate(CALLS, start=2) if refused}

    assert mypy_refused_lines(snippet, tmp_path / "mypy-cache") == expected
    assert {number for number, (call, _) in enumerate(CALLS, start=2) if raises_type_error(call)} == expected
