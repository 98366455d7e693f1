# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The sandbox root: the folder KOVA_ROOT names, under which the fixed paths are taken."""

from __future__ import annotations

import ctypes
import os
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from pathlib import Path

_ROOT_VARIABLE = b"KOVA_ROOT"
_libc = ctypes.CDLL(None)
_libc.secure_getenv.restype = ctypes.c_char_p
_libc.secure_getenv.argtypes = [ctypes.c_char_p]


def sandbox_root() -> Path | None:
    """The folder the library and the stand-ins take /etc/... and /usr/kova/... under, or None.

    That is KOVA_ROOT of the environment when it is set and not empty, read with
    secure_getenv as they read it, so a set-id process has none. Set it in
    os.environ before the calls (the binding never changes it): every call reads
    it afresh. Only the development stand-ins honour it; a real platform works
    on the real paths.
    """
    root = sandbox_folder()
    if root is None:
        return None
    from pathlib import Path  # kept out of the modules the helper imports

    return Path(root)


def sandbox_folder() -> str | None:
    """sandbox_root() as a string, for the binding's own use."""
    root = _libc.secure_getenv(_ROOT_VARIABLE)
    return os.fsdecode(root) if root else None
