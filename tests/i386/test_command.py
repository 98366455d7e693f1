# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The installed kovaafp command over the bundled sandbox: the road of the example
session in docs/command.md, then a refusal and a failure with its last error."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path

COMMAND = "/usr/bin/kovaafp"

# (arguments, exit status, stdout, stderr), in order over one sandbox: each step
# sees what the steps before it changed.
ROAD = [
    (["disconnect-quick", "get"], 0, "off\n", ""),
    (["disconnect-quick", "set", "on"], 0, "", ""),
    (["disconnect-quick", "get", "--json"], 0, '{"quick_disconnect":true}\n', ""),
    (["zones"], 0, "Engineering (current, first)\nSales\nLab\nMarketing\nSupport\n", ""),
    (["appletalk", "apply", "yes", "Sales"], 0, "", ""),
    (["zones", "--interface", "eth1"], 0, "Marketing (first)\nSales (current)\nSupport\n", ""),
    (["zone", "get", "--json"], 0, '{"zone":"Sales"}\n', ""),
    (["appletalk", "running"], 0, "yes\n", ""),
    (["afp-page", "apply", "TimeMachine"], 0, "", ""),
    (["timemachine", "get"], 0, "TimeMachine\n", ""),
    (["timemachine", "del", "Backups"], 0, "",
     "kovaafp: nothing changed: 'Backups' is not the current share: "
     "the current Time Machine share is 'TimeMachine'\n"),
    (["bonjour", "on"], 0, "bonjour switched on\n", ""),
    (["bonjour", "on"], 0, "bonjour already on\n", ""),
]


def kovaafp(root: Path, *arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([COMMAND, "--root", str(root), *arguments], capture_output=True, text=True,
                          timeout=60, check=False)


def test_the_road_of_the_example_session(sandbox: Path) -> None:
    for arguments, status, stdout, stderr in ROAD:
        done = kovaafp(sandbox, *arguments)
        assert (done.returncode, done.stdout, done.stderr) == (status, stdout, stderr), arguments
    afp_conf = (sandbox / "etc/afp.conf").read_text()
    assert re.search(r"^disconnect time\s*=\s*0$", afp_conf, re.MULTILINE), afp_conf
    assert "afp_share=TimeMachine\n" in (sandbox / "etc/kova/timemachine.conf").read_text()
    events = kovaafp(sandbox, "events")
    assert events.returncode == 0 and events.stdout.endswith("  0x11800508  switched on: Bonjour Printer Broadcast\n"), \
        events


def test_a_refused_value_touches_nothing_and_a_failed_call_names_its_last_error(sandbox: Path, tmp_path: Path) -> None:
    before = (sandbox / "usr/kova/etc/afpd.conf").read_bytes()
    refused = kovaafp(sandbox, "appletalk", "apply", "on", "Sales")
    assert (refused.returncode, refused.stdout) == (2, "")
    assert refused.stderr.startswith("value: the AppleTalk setting is yes or no, not 'on'\n"), refused.stderr
    assert (sandbox / "usr/kova/etc/afpd.conf").read_bytes() == before

    empty = tmp_path / "empty"
    empty.mkdir()
    failed = kovaafp(empty, "zone", "set", "Sales")
    assert (failed.returncode, failed.stdout) == (1, "")
    assert failed.stderr.endswith(
        "kovaafp: cannot set the server's zone: KOVAAppleSetZoneValue returned -1, "
        "last error 0x0E03 (no such file, or no line to replace)\n"), failed.stderr
