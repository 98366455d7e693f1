#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""How often kovaafp-web opens timemachine.conf for one Time Machine share set from the page.

    KOVAAFP_BUILD=build bench/share_set_reads.py

Runs the server under strace (openat, every thread) over a fresh copy of the
bundled sandbox whose daemons run, and sends what the page sends for one share:
POST /api/v1/afp/plan, then PATCH /api/v1/afp with the plan's ETag as If-Match.
Prints the opens of etc/kova/timemachine.conf for reading that each request made.
"""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path
from typing import Any

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY / "tests" / "web"))

import web_sandbox  # noqa: E402

SHARE_FILE = "etc/kova/timemachine.conf"
DESIRED = {"time_machine": {"share": "Backups"}}
# strace writes each line as the call returns; this is more than enough for the last to land.
SETTLE_SECONDS = 0.5


def main() -> int:
    with tempfile.TemporaryDirectory(prefix="kovaafp-share-reads-") as folder:
        work = Path(folder)
        root = web_sandbox.make_sandbox(work / "sandbox")
        trace = work / "openat.trace"
        try:
            server, process = start_traced_server(root, work, trace)
            try:
                counts = share_set(server, trace, root)
            finally:
                # strace passes the signal on to the server it runs.
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
        finally:
            web_sandbox.end_daemons(root)
    for request, opens in counts.items():
        print(f"{request}: {opens} opens of {SHARE_FILE}")
    print(f"one share set: {sum(counts.values())} opens")
    return 0


def start_traced_server(root: Path, work: Path, trace: Path) -> tuple[str, subprocess.Popen[bytes]]:
    log = work / "kovaafp-web.log"
    command = ["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace),
               *web_sandbox.server_command(root, work)]
    with log.open("wb") as output:
        process = subprocess.Popen(command, env=web_sandbox.library_environment(),
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    deadline = time.monotonic() + web_sandbox.SERVER_START_SECONDS * 3
    announcement = re.compile(r"kovaafp-web: open (http://\S+?/)#token=")
    while time.monotonic() < deadline:
        announced = announcement.search(log.read_text(errors="replace"))
        if announced:
            return announced.group(1), process
        if process.poll() is not None:
            break
        time.sleep(0.05)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    raise RuntimeError(f"kovaafp-web did not start:\n{log.read_text(errors='replace')}")


def share_set(url: str, trace: Path, root: Path) -> dict[str, int]:
    token = (trace.parent / "token").read_text().strip()
    counts = {}
    opened = opens(trace, root)
    plan, headers = send(url, token, "POST", "api/v1/afp/plan", DESIRED, {})
    counts["POST /api/v1/afp/plan"] = opens(trace, root) - opened
    opened += counts["POST /api/v1/afp/plan"]
    answer, _ = send(url, token, "PATCH", "api/v1/afp", DESIRED, {"If-Match": headers["ETag"]})
    counts["PATCH /api/v1/afp"] = opens(trace, root) - opened
    if answer["document"]["time_machine"]["share"] != DESIRED["time_machine"]["share"]:
        raise RuntimeError(f"the share was not set: {answer}")
    assert [step["export"] for step in plan["steps"]] == ["KOVAAFPTimeMachineSet"], plan
    return counts


def send(url: str, token: str, method: str, path: str, body: Any,
         headers: dict[str, str]) -> tuple[Any, dict[str, str]]:
    request = urllib.request.Request(
        url + path, data=json.dumps(body).encode(), method=method,
        headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json", **headers})
    with urllib.request.urlopen(request, timeout=30) as response:
        return json.load(response), {"ETag": response.headers.get("ETag", "")}


def opens(trace: Path, root: Path) -> int:
    time.sleep(SETTLE_SECONDS)
    path = f'"{root / SHARE_FILE}"'
    # Reads only: the stand-in's store opens the file to write it too.
    return sum(1 for line in trace.read_text(errors="replace").splitlines()
               if path in line and "openat(" in line and "O_RDONLY" in line)


if __name__ == "__main__":
    sys.exit(main())
