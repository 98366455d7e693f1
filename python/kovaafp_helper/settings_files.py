# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The files the settings document is read from, which the watch looks at."""

from pathlib import Path

import kovaafp

# The files of the binding's field table: those the planner's steps change, and
# those only read (the zones of the interfaces, the AppleTalk unit's state).
SETTINGS_FILES = kovaafp.settings_files()


def watched_files() -> list[Path]:
    """SETTINGS_FILES, under the sandbox root when there is one."""
    root = kovaafp.sandbox_root()
    if root is None:
        return [Path(file) for file in SETTINGS_FILES]
    return [root / file.lstrip("/") for file in SETTINGS_FILES]
