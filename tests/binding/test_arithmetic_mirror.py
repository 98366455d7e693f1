# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The binding's copy of the server line's and the compared share's arithmetic, held with
the C++ functions that the library and the command share to one table of cases."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path
from typing import Union

import pytest

from kovaafp import _time_machine, _zones

CASES = Path(__file__).resolve().parents[2] / "tests" / "unit" / "arithmetic_cases.json"
PROBE_VARIABLE = "KOVAAFP_ARITHMETIC_PROBE"

Part = Union[str, list[object]]


def text(value: object) -> bytes | None:
    """A table text as bytes: one character a byte, or parts, each a text or [text, times]."""
    if value is None:
        return None
    if isinstance(value, str):
        return value.encode("latin-1")
    assert isinstance(value, list)
    whole = b""
    for part in value:
        if isinstance(part, list):
            piece, times = part
            assert isinstance(piece, str) and isinstance(times, int)
            whole += piece.encode("latin-1") * times
        else:
            assert isinstance(part, str)
            whole += part.encode("latin-1")
    return whole


def table(kind: str) -> list[dict[str, object]]:
    cases: list[dict[str, object]] = json.loads(CASES.read_text())[kind]
    return cases


def word(value: bytes | None) -> str:
    return "-" if value is None else "x" + value.hex()


def from_word(answer: str) -> bytes | None:
    return None if answer == "-" else bytes.fromhex(answer[1:])


def probe(*lines: tuple[str, ...]) -> list[str]:
    """The C++ functions' answers, one a case."""
    program = os.environ.get(PROBE_VARIABLE)
    assert program, f"{PROBE_VARIABLE} names no probe (ctest sets it)"
    cases = "".join(" ".join(line) + "\n" for line in lines)
    done = subprocess.run([program], input=cases, capture_output=True, text=True, check=True, timeout=30)
    answers = done.stdout.splitlines()
    assert len(answers) == len(lines), done.stdout
    return answers


def ids(kind: str) -> list[str]:
    return [str(case["why"]) for case in table(kind)]


def test_the_table_names_every_case_once() -> None:
    for kind in ("kept_options", "short_host_names", "server_lines", "compared_shares"):
        assert len(set(ids(kind))) == len(ids(kind)) > 0, kind


@pytest.mark.parametrize("case", table("kept_options"), ids=ids("kept_options"))
def test_what_a_new_server_name_keeps_of_the_line(case: dict[str, object]) -> None:
    line = text(case["line"])
    assert line is not None
    expected = text(case["kept"])
    (answer,) = probe(("kept", word(line)))
    assert from_word(answer) == expected, "C++"
    assert _zones._kept_options(line) == expected, "binding"


@pytest.mark.parametrize("case", table("short_host_names"), ids=ids("short_host_names"))
def test_the_host_name_as_the_line_names_it(case: dict[str, object]) -> None:
    host = text(case["host"])
    assert host is not None
    (answer,) = probe(("host", word(host)))
    assert from_word(answer) == text(case["short"]), "C++"
    assert _zones._short_host_name(host) == text(case["short"]), "binding"


@pytest.mark.parametrize("case", table("server_lines"), ids=ids("server_lines"))
def test_a_server_line_fits_whole_or_not_at_all(case: dict[str, object]) -> None:
    host, zone, kept = (text(case[key]) for key in ("host", "zone", "kept"))
    assert host is not None and zone is not None and kept is not None
    expected = text(case["line"])
    built, fits = probe(("line", word(host), word(zone), word(kept)), ("fits", word(host), word(zone), word(kept)))
    assert from_word(built) == expected, "C++ line"
    assert fits == ("1" if expected is not None else "0"), "C++ fits"
    assert _zones._server_line_fits(host, zone, kept) == (expected is not None), "binding"


@pytest.mark.parametrize("case", table("compared_shares"), ids=ids("compared_shares"))
def test_a_share_is_named_as_set_and_del_compare_it(case: dict[str, object]) -> None:
    named, current = text(case["named"]), text(case["current"])
    assert named is not None
    expected = text(case["compared"])
    (answer,) = probe(("compared", word(named), word(current)))
    assert from_word(answer) == expected, "C++"
    assert _time_machine._as_compared(named, current) == expected, "binding"
