# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The settings document of the bundled sandbox (examples/sandbox), as every surface reads it.

One spelling for the tests that compare a whole document: a new field is added
here once. The files are as the sandbox ships them; what differs between tests
is only whether its daemons were started (rc.atalk, as at boot).
"""

from __future__ import annotations

from typing import Any


def bundled_sandbox_document(*, daemons_running: bool) -> dict[str, Any]:
    """A fresh copy of the document, each test free to change it."""
    return {
        "quick_disconnect": False,
        "appletalk": {
            "enabled": True,
            "running": daemons_running,
            "server_zone": "Engineering",
            # The zones of the reported interfaces (eth0, eth1) in atalkd.conf's order, each once;
            # eth2's are not listed.
            "zones": [
                {"name": "Engineering", "current": True, "first": True},
                {"name": "Sales", "current": False, "first": False},
                {"name": "Lab", "current": False, "first": False},
                {"name": "Marketing", "current": False, "first": False},
                {"name": "Support", "current": False, "first": False},
            ],
        },
        "time_machine": {"share": None},
        "bonjour": {"enabled": False},
        "daemons": {"afpd": daemons_running, "atalkd": daemons_running},
    }
