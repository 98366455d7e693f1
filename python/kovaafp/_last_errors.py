# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The words of the core library's last-error codes, from the project's one table."""

from __future__ import annotations

import functools

from ._data_tables import data_table_path

TABLE_NAME = "last_errors.tsv"


def table_path() -> str | None:
    """The table the package reads: its own copy once installed, else the source tree's."""
    return data_table_path(TABLE_NAME)


def parse_table(text: str) -> dict[int, str]:
    """code<TAB>words lines; '#' lines are comments."""
    words: dict[int, str] = {}
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        code, separator, meaning = line.partition("\t")
        if not separator:
            raise ValueError(f"{TABLE_NAME}: no tab in {line!r}")
        words[int(code, 16)] = meaning.strip()
    return words


@functools.cache
def _table() -> dict[int, str]:
    path = table_path()
    if path is None:
        return {}
    with open(path, encoding="utf-8") as table:
        return parse_table(table.read())


def words_of(code: int) -> str | None:
    """What the code means, or None for a code the table does not hold."""
    return _table().get(code)
