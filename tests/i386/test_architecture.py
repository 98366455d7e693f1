# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the other checks run is the real target: 32-bit x86 programs and libraries,
loaded by a 32-bit Python."""

from __future__ import annotations

import os
import struct
import sys
from pathlib import Path

import pytest

ELF_CLASS_32 = 1
ELF_MACHINE_386 = 3


def elf_class_and_machine(path: Path) -> tuple[int, int]:
    header = path.read_bytes()[:20]
    assert header[:4] == b"\x7fELF", f"{path} is no ELF file"
    (machine,) = struct.unpack_from("<H", header, 18)
    return header[4], machine


@pytest.mark.parametrize("path", [os.environ.get("KOVAAFP_LIBRARY", "(KOVAAFP_LIBRARY unset)"), "/usr/bin/kovaafp",
                                  os.path.realpath(sys.executable)])
def test_the_installed_binary_is_i386(path: str) -> None:
    assert elf_class_and_machine(Path(path)) == (ELF_CLASS_32, ELF_MACHINE_386)

