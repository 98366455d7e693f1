# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The start script's faults of tests/support, for the browser tests, which run them from node:
    start_script_fault.py list             the table, as JSON
    start_script_fault.py break ROOT N     breaks the start script of the sandbox ROOT as fault N does
    start_script_fault.py restore ROOT     puts the bundled start script back
"""

import importlib
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
faults = importlib.import_module("start_script_faults")


def main(arguments: list[str]) -> int:
    if arguments == ["list"]:
        rows = [{"id": fault.id, "switch_on": fault.switch_on, "not_running": list(fault.not_running),
                 "action": fault.action} for fault in faults.FAULTS]
        print(json.dumps(rows))
        return 0
    if len(arguments) == 3 and arguments[0] == "break":
        faults.FAULTS[int(arguments[2])].breaks(Path(arguments[1]))
        return 0
    if len(arguments) == 2 and arguments[0] == "restore":
        faults.restore_start_script(Path(arguments[1]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
