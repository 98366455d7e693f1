#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The binding's apply() of an empty plan, with the settings lock and without, against
settings_document() (the read it is made of) as the anchor, in one process.

    KOVAAFP_LIBRARY=build/lib/libkovaafp.so.7 PYTHONPATH=python bench/apply_bench.py
    ... bench/apply_bench.py --instructions     # callgrind's count a call instead

Works on a fresh copy of the bundled sandbox whose daemons run, as on a settled
host. The wall clock: the median of --rounds rounds, each timing --calls calls
of every subject in turn. --instructions runs this script under callgrind once
per subject, with --calls calls and with none, and prints the difference a call.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterator
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
SANDBOX = REPOSITORY / "examples" / "sandbox"


@contextlib.contextmanager
def settled_sandbox() -> Iterator[Path]:
    """A copy of the bundled sandbox with AppleTalk on and its daemons running."""
    with tempfile.TemporaryDirectory(prefix="kovaafp-bench-") as folder:
        root = Path(folder) / "sandbox"
        shutil.copytree(SANDBOX, root, symlinks=True)
        environment = {**os.environ, "KOVA_ROOT": str(root)}
        subprocess.run([str(root / "usr/kova/etc/rc.atalk")], env=environment, check=True)
        try:
            yield root
        finally:
            subprocess.run(["bash", str(REPOSITORY / "scripts/sandbox.sh"), "stop", str(root)],
                           stdout=subprocess.DEVNULL, check=True)


def subjects() -> dict[str, Callable[[], object]]:
    import kovaafp
    import kovaafp._apply

    empty = kovaafp.plan({})

    def apply_unlocked() -> object:
        # The same apply with the lock taken away: what the lock costs is the difference.
        locked = kovaafp._apply.settings_lock
        kovaafp._apply.settings_lock = lambda deadline: contextlib.nullcontext()  # type: ignore[assignment]
        try:
            return kovaafp.apply(empty)
        finally:
            kovaafp._apply.settings_lock = locked

    return {
        "settings_document": kovaafp.settings_document,
        "apply_empty": lambda: kovaafp.apply(empty),
        "apply_empty_unlocked": apply_unlocked,
    }


def wall_clock(calls: int, rounds: int) -> None:
    timed = subjects()
    per_call: dict[str, list[float]] = {name: [] for name in timed}
    for _ in range(rounds):
        for name, subject in timed.items():
            started = time.perf_counter()
            for _ in range(calls):
                subject()
            per_call[name].append((time.perf_counter() - started) / calls)
    anchor = statistics.median(per_call["settings_document"])
    for name, samples in per_call.items():
        median = statistics.median(samples)
        print(f"{name:22} {median * 1e6:8.1f} us a call  ({median / anchor:.2f} x settings_document)")


def run_calls(subject: str, calls: int) -> None:
    call = subjects()[subject]
    for _ in range(calls):
        call()


def instructions(calls: int) -> None:
    counts: dict[str, float] = {}
    for subject in subjects():
        totals = [_callgrind_total(subject, count) for count in (0, calls)]
        counts[subject] = (totals[1] - totals[0]) / calls
    anchor = counts["settings_document"]
    for subject, count in counts.items():
        print(f"{subject:22} {count:12,.0f} instructions a call  ({count / anchor:.2f} x settings_document)")


def _callgrind_total(subject: str, calls: int) -> int:
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", sys.executable,
                        __file__, "--run", subject, "--calls", str(calls)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        summary = re.search(r"^summary: (\d+)", out.read_text(), re.MULTILINE)
        assert summary, "callgrind wrote no summary"
        return int(summary.group(1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--run", help=argparse.SUPPRESS)  # one subject's calls, under callgrind
    arguments = parser.parse_args()
    if arguments.run:
        run_calls(arguments.run, arguments.calls)  # KOVA_ROOT is the caller's sandbox
        return
    with settled_sandbox() as root:
        os.environ["KOVA_ROOT"] = str(root)
        if arguments.instructions:
            instructions(arguments.calls)
        else:
            wall_clock(arguments.calls, arguments.rounds)


if __name__ == "__main__":
    main()
