# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The start script's faults that real machines have, as one table that every surface runs.

Each fault breaks the sandbox's rc.atalk while AppleTalk is switched on or
off; a row says what the failed switch must report and how the next run heals
the host. The surfaces' tests (the binding, Ansible, the web API) import it.
"""

from __future__ import annotations

import shutil
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
START_SCRIPT = "usr/kova/etc/rc.atalk"
BUNDLED_START_SCRIPT = REPOSITORY / "examples" / "sandbox" / START_SCRIPT
# The line of the script after which the faults strike: the unit is marked, afpd not yet started.
_BEFORE_AFPD = 'say "starting afpd"\n'

START_AFPD = "Start the AFP server again"
START_APPLETALK = "Start AppleTalk again"


def _strike_before_afpd(line: str) -> Callable[[Path], None]:
    def breaks(root: Path) -> None:
        script = root / START_SCRIPT
        text = script.read_text()
        assert _BEFORE_AFPD in text, "the sandbox's rc.atalk no longer starts afpd last"
        script.write_text(text.replace(_BEFORE_AFPD, line + _BEFORE_AFPD, 1))

    return breaks


def _not_executable(root: Path) -> None:
    (root / START_SCRIPT).chmod(0o644)


def restore_start_script(root: Path) -> None:
    shutil.copy2(BUNDLED_START_SCRIPT, root / START_SCRIPT)


@dataclass(frozen=True)
class StartScriptFault:
    """A fault, the switch it strikes, and what the surfaces must tell and do about it.

    last_error: what the failed call records, None when it returned success;
    not_running: the daemons that the stored switch calls for and do not run;
    heal: the switch values of the next run's calls (zone kept), all with action.
    """

    name: str
    breaks: Callable[[Path], None]
    switch_on: bool
    last_error: int | None
    not_running: tuple[str, ...]
    heal: tuple[str, ...]
    action: str

    @property
    def id(self) -> str:
        return f"{self.name}, switching {'on' if self.switch_on else 'off'}"


_EXITS_1 = _strike_before_afpd("exit 1\n")
_KILLED = _strike_before_afpd("kill -KILL $$\n")
# The stand-in's last errors: a program that cannot be started, one that ran and was killed.
CANNOT_RUN = 0x0E07
ENDED_BY_SIGNAL = 0x0E0B

FAULTS: tuple[StartScriptFault, ...] = (
    # The script marked the unit and exited 1: the export counts it as success.
    StartScriptFault("exits 1", _EXITS_1, True, None, ("afpd",), ("yes",), START_AFPD),
    StartScriptFault("exits 1", _EXITS_1, False, None, ("afpd",), ("no",), START_AFPD),
    StartScriptFault("killed by a signal", _KILLED, True, ENDED_BY_SIGNAL, ("afpd",), ("yes",), START_AFPD),
    StartScriptFault("killed by a signal", _KILLED, False, ENDED_BY_SIGNAL, ("afpd",), ("no",), START_AFPD),
    # Nothing started: on needs the whole start script again, off only afpd.
    StartScriptFault("not executable", _not_executable, True, CANNOT_RUN, ("afpd", "atalkd"), ("no", "yes"),
                     START_APPLETALK),
    StartScriptFault("not executable", _not_executable, False, CANNOT_RUN, ("afpd",), ("no",), START_AFPD),
)
