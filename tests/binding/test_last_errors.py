# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The words of the last errors are those of the project's one table."""

from __future__ import annotations

from pathlib import Path

import kovaafp
from kovaafp import _last_errors

TABLE = Path(__file__).resolve().parents[2] / "data" / "last_errors.tsv"


def table_rows() -> list[tuple[int, str]]:
    rows = []
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            code, words = line.split("\t")
            rows.append((int(code, 16), words))
    return rows


def test_the_package_reads_the_table_of_the_repository() -> None:
    # Installed, the package has its own copy; the consumer check compares that one.
    path = _last_errors.table_path()
    assert path is not None
    assert Path(path) in (TABLE, Path(kovaafp.__file__).parent / TABLE.name)
    assert Path(path).read_bytes() == TABLE.read_bytes()


def test_every_code_of_the_table_is_worded_in_the_message() -> None:
    rows = table_rows()
    assert len(rows) >= 4
    for code, words in rows:
        message = str(kovaafp.Error("KOVAAFPTimeMachineSet", -1, code))
        assert message == f"KOVAAFPTimeMachineSet failed (result -1): {words} (last error 0x{code:04X})"


def test_a_code_outside_the_table_is_still_shown() -> None:
    assert str(kovaafp.Error("KOREAppleSetZone", -1, 0x7777)) == (
        "KOREAppleSetZone failed (result -1): a code the last-error table does not hold (last error 0x7777)"
    )
