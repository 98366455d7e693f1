# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Writers of the sandbox beside the server: the kovaafp command, and the binding in a process of its own."""

import json
import subprocess
from pathlib import Path
from typing import Any

import web_sandbox

BINDING_APPLY = """
import json, sys
import kovaafp
plan = kovaafp.plan(json.loads(sys.argv[1]))
try:
    applied = kovaafp.apply(plan)
except kovaafp.PartialApply as failure:
    print(json.dumps({"partial": failure.as_json()}))
else:
    print(json.dumps({"applied": applied.as_json()}))
"""


def run_binding(root: Path, desired: dict[str, Any]) -> dict[str, Any]:
    """kovaafp.plan and kovaafp.apply of desired, as a play runs them: {"applied"|"partial": ...}."""
    environment = {**web_sandbox.library_environment(), "KOVA_ROOT": str(root)}
    finished = subprocess.run([web_sandbox.PYTHON, "-c", BINDING_APPLY, json.dumps(desired)],
                              env=environment, capture_output=True, text=True, timeout=60,
                              check=True)
    answer: dict[str, Any] = json.loads(finished.stdout)
    return answer


def run_command(root: Path, *arguments: str) -> None:
    """The build tree's kovaafp command on the sandbox, as an administrator in a shell runs it."""
    library = Path(web_sandbox.library_environment()["KOVAAFP_LIBRARY"])
    program = library.parents[1] / "bin" / "kovaafp"
    subprocess.run([str(program), "--root", str(root), *arguments], check=True, timeout=60,
                   capture_output=True)
