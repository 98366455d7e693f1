# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""What this copy of the package knows of its install: the project's version, where the library is.

`cmake --install` and a setuptools build write their own version of this
module in its place. Here, in the source tree, no library file is recorded
(the binding asks the dynamic loader) and the version is the one in the
project's CMakeLists.txt beside the package.
"""

from __future__ import annotations

import os
import re

# libkovaafp.so.7 as the install put it, relative to this package's folder; None: not installed.
LIBRARY: str | None = None

_PROJECT_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))),
                             "CMakeLists.txt")
_PROJECT_VERSION = re.compile(r"^project\(kovaafp VERSION ([0-9]+(?:\.[0-9]+)*)\b", re.MULTILINE)
# A copy of the package outside both the source tree and an install.
_UNKNOWN_VERSION = "0+unknown"


def _source_tree_version() -> str:
    try:
        with open(_PROJECT_FILE, encoding="utf-8") as project:
            found = _PROJECT_VERSION.search(project.read())
    except OSError:
        return _UNKNOWN_VERSION
    return found.group(1) if found else _UNKNOWN_VERSION


VERSION: str = _source_tree_version()
