# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The files the settings document is read from, which the watch looks at."""

from pathlib import Path

import kovaafp

# Those the planner's steps change, and those only read (the zones of the
# interfaces, the AppleTalk unit's state that "running" is). The same list as
# the web back end's (kovaafp_web.plan_routes, which imports FastAPI; a test
# keeps the two equal until the list moves into the binding).
SETTINGS_FILES = (
    "/etc/afp.conf",
    "/etc/kovainfo.conf",
    "/usr/kova/etc/afpd.conf",
    "/usr/kova/etc/atalkd.conf",
    "/etc/kova/interfaces",
    "/etc/kova/timemachine.conf",
    "/etc/kova/units/bonjour.state",
    "/etc/kova/units/atalk.state",
)


def watched_files() -> list[Path]:
    """SETTINGS_FILES, under the sandbox root when there is one."""
    root = kovaafp.sandbox_root()
    if root is None:
        return [Path(file) for file in SETTINGS_FILES]
    return [root / file.lstrip("/") for file in SETTINGS_FILES]
