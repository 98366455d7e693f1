# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Texts across the C boundary: bytes in the files, str in Python.

The files are not always UTF-8 (zone names are often in old Mac encodings), so
texts are decoded with surrogateescape: every byte survives a read and a write
back unchanged. Texts going in are checked and encoded by _rules.text_argument.
"""

from __future__ import annotations

from typing import TypeAlias

Text: TypeAlias = str | bytes


def from_c(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")
