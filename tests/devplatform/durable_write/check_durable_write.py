# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Every stand-in writer replaces a file durably, as platform/kovacore.h and kovasdutils.h promise:
its system calls, traced with strace, show the new text written into a temporary file in the
same folder, that file fsynced, renamed (or, for a new file, linked) over the path, and then the
folder fsynced, so that the rename itself survives a crash.

Usage: check_durable_write.py WRITE_ONCE (the program that makes one write, from write_once.cpp)
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

ORIGINAL = "key=1\nsrv -nouservol\n"


@dataclass(frozen=True)
class Case:
    writer: str
    path: str  # as the writer is given it, taken under the sandbox root
    original: str | None  # None: the file is missing, the writer creates it
    written: str  # a part of the text the file holds afterwards


CASES = [
    Case("set-key-value", "/etc/kova/test.conf", ORIGINAL, "key=2\nsrv -nouservol\n"),
    Case("set-line", "/etc/kova/test.conf", ORIGINAL, "key=1\nnew -nouservol\n"),
    Case("write-atomic", "/etc/kova/test.conf", ORIGINAL, "whole\n"),
    Case("write-atomic", "/etc/kova/new.conf", None, "whole\n"),
    Case("time-machine-set", "/etc/kova/timemachine.conf", "afp_enabled=no\n", "afp_share=TimeMachine\n"),
    Case("time-machine-set", "/etc/kova/timemachine.conf", None, "afp_share=TimeMachine\n"),
]

# strace -y lines of the calls that matter, successful ones only (-e status=successful).
SYNC = re.compile(r"^\d+ +fsync\(\d+<(?P<path>.*)>\) += 0$")
MOVE = re.compile(
    r"^\d+ +(?P<call>rename|link|renameat2?|linkat)\((?:AT_FDCWD, )?\"(?P<source>.*)\", "
    r"(?:AT_FDCWD, )?\"(?P<target>.*)\"(?:, \w+)?\) += 0$"
)


@dataclass(frozen=True)
class Event:
    call: str  # "fsync", or the call that put the file in place
    path: str  # what was synced, or the target put in place
    source: str = ""  # the file renamed or linked


def traced_events(write_once: str, case: Case, root: Path, log: Path) -> list[Event]:
    command = ["strace", "-f", "-qq", "-y", "-e", "trace=fsync,rename,renameat,renameat2,link,linkat",
               "-e", "status=successful", "-o", str(log), write_once, case.writer, case.path]
    environment = dict(os.environ, KOVA_ROOT=str(root))
    # In a sanitizer build: LeakSanitizer stops the world through ptrace, which strace holds already.
    environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    done = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=60, check=False)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    events = []
    for line in log.read_text(encoding="utf-8").splitlines():
        if synced := SYNC.match(line):
            events.append(Event("fsync", synced["path"]))
        elif moved := MOVE.match(line):
            events.append(Event(moved["call"], moved["target"], moved["source"]))
    return events


def problems_of(events: list[Event], target: Path) -> list[str]:
    """What the trace lacks of a durable replace of target; empty when nothing."""
    placed = [index for index, event in enumerate(events) if event.call != "fsync" and event.path == str(target)]
    if len(placed) != 1:
        return [f"{len(placed)} renames or links onto {target}, expected 1: {events}"]
    move = events[placed[0]]
    temporary = Path(move.source)
    problems = []
    if temporary.parent != target.parent or not re.fullmatch(rf"\.{re.escape(target.name)}\.[A-Za-z0-9]{{6}}",
                                                             temporary.name):
        problems.append(f"{move.call} from {temporary}, not from a temporary file beside {target}")
    synced_before = {event.path for event in events[: placed[0]] if event.call == "fsync"}
    synced_after = {event.path for event in events[placed[0] + 1:] if event.call == "fsync"}
    if str(temporary) not in synced_before:
        problems.append(f"{temporary} is not fsynced before the {move.call}")
    if str(target.parent) not in synced_after:
        problems.append(f"the folder {target.parent} is not fsynced after the {move.call}")
    return problems


def check(write_once: str, case: Case, scratch: Path) -> list[str]:
    root = scratch / "root"
    target = root / case.path.lstrip("/")
    target.parent.mkdir(parents=True)
    if case.original is not None:
        target.write_text(case.original, encoding="utf-8")
    # The real folder names, as strace -y prints them.
    target = target.parent.resolve() / target.name
    problems = problems_of(traced_events(write_once, case, root, scratch / "strace.log"), target)
    written = target.read_text(encoding="utf-8")
    if case.written not in written:
        problems.append(f"{target} holds {written!r}, expected it to hold {case.written!r}")
    return problems


def main() -> int:
    write_once = sys.argv[1]
    if shutil.which("strace") is None:
        print("check_durable_write: strace is not installed (scripts/install-deps.sh installs it)")
        return 1
    failures = 0
    for case in CASES:
        what = f"{case.writer} {case.path} ({'replaced' if case.original is not None else 'created'})"
        with tempfile.TemporaryDirectory() as scratch:
            problems = check(write_once, case, Path(scratch))
        for problem in problems:
            print(f"FAIL: {what}: {problem}")
        if not problems:
            print(f"ok: {what}")
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
