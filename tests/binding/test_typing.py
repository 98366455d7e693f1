# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The type hints are as strict as the checks: mypy, as the project configures it, and pyright
refuse a call exactly when the run time refuses it, before any call of the library, for its type or
for a field that cannot be changed."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import kovaafp

PACKAGE_FOLDER = Path(__file__).resolve().parents[2] / "python"
PROJECT_CONFIG = PACKAGE_FOLDER / "pyproject.toml"
# Installed by ctest from the lockfile in pyright/ beside this file (or by hand: npm ci there).
LOCAL_PYRIGHT = Path(__file__).resolve().parent / "pyright" / "node_modules" / ".bin" / "pyright"

# (call, whether the run time refuses it): one line each of the checked snippet.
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
    # The planner's desired document: every field optional, none other, each of its type.
    ('kovaafp.plan({"quick_disconnect": True, "bonjour": {}})', False),
    ('kovaafp.plan({"appletalk": {"enabled": True, "server_zone": b"Sales"}})', False),
    ('kovaafp.plan({"time_machine": {"share": None}})', False),
    ('kovaafp.plan({"quick_disconnect": 1})', True),
    ('kovaafp.plan({"appletalk": {"server_zone": bytearray(b"Sales")}})', True),
    ('kovaafp.plan({"time_machine": {"share": ["TM"]}})', True),
    ('kovaafp.plan({"appletalk": True})', True),
    ('kovaafp.plan({"appletalk": {"running": True}})', True),  # read, never set
    ('kovaafp.plan({"bonjur": {"enabled": True}})', True),
]
# What each checker calls a refused argument; any other finding fails the test.
MYPY_REFUSALS = ("arg-type", "typeddict-item")
PYRIGHT_REFUSALS = ("reportArgumentType",)


def write_snippet(folder: Path) -> Path:
    snippet = folder / "calls.py"
    snippet.write_text("import kovaafp\n" + "".join(f"{call}\n" for call, _ in CALLS), encoding="utf-8")
    return snippet


def expected_refusals() -> set[int]:
    return {number for number, (_, refused) in enumerate(CALLS, start=2) if refused}


def mypy_refused_lines(snippet: Path, cache: Path) -> set[int]:
    env = dict(os.environ, MYPYPATH=str(PACKAGE_FOLDER))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--config-file", str(PROJECT_CONFIG),
         # Else a snippet under the current folder is named by a relative path, which the pattern misses.
         "--show-absolute-path", "--cache-dir", str(cache), str(snippet)],
        env=env, capture_output=True, text=True, timeout=300, check=False,
    )
    findings = re.findall(rf"^{re.escape(str(snippet))}:(\d+): error: .*\[([a-z-]+)\]$", done.stdout, re.MULTILINE)
    others = [line for line in done.stdout.splitlines() if ": error:" in line and
              not any(line.endswith(f"[{code}]") for code in MYPY_REFUSALS)]
    assert not others, done.stdout
    return {int(line) for line, _ in findings}


def pyright_program() -> Path:
    if os.environ.get("KOVAAFP_PYRIGHT") == "":
        pytest.skip("this build checks the type hints with mypy alone (KOVAAFP_PYRIGHT is empty)")
    program = Path(os.environ.get("KOVAAFP_PYRIGHT", LOCAL_PYRIGHT))
    if not program.is_file():
        pytest.fail(f"no pyright at {program}: run npm ci in {LOCAL_PYRIGHT.parents[2]}, or set KOVAAFP_PYRIGHT")
    return program


def pyright_refused_lines(snippet: Path) -> set[int]:
    # pyright finds the package through the interpreter's path, as an installed one would be found.
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_FOLDER))
    done = subprocess.run(
        [str(pyright_program()), "--outputjson", "--pythonpath", sys.executable, str(snippet)],
        env=env, cwd=snippet.parent, capture_output=True, text=True, timeout=300, check=False,
    )
    report = json.loads(done.stdout)
    errors = [finding for finding in report["generalDiagnostics"] if finding["severity"] == "error"]
    others = [finding for finding in errors if finding.get("rule") not in PYRIGHT_REFUSALS]
    assert not others, others
    return {finding["range"]["start"]["line"] + 1 for finding in errors}


def refused_at_run_time(call: str) -> bool:
    try:
        eval(call, {"kovaafp": kovaafp})
    except (TypeError, kovaafp.Refusal):
        return True
    return False


def test_the_run_time_refuses_exactly_the_calls_in_the_table(sandbox: Path) -> None:
    assert {number for number, (call, _) in enumerate(CALLS, start=2) if refused_at_run_time(call)} \
        == expected_refusals()


def test_mypy_refuses_exactly_the_calls_the_run_time_refuses(tmp_path: Path) -> None:
    assert mypy_refused_lines(write_snippet(tmp_path), tmp_path / "mypy-cache") == expected_refusals()


def test_pyright_refuses_exactly_the_calls_the_run_time_refuses(tmp_path: Path) -> None:
    assert pyright_refused_lines(write_snippet(tmp_path)) == expected_refusals()
