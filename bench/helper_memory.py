#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""What kovaafp-helper holds in memory: resident and proportional set size, and by mapping.

Starts the helper over a fresh copy of the bundled sandbox (its daemons
running), reads the settings document once through the socket, then once
more with a watch open and an apply done, and prints Rss and Pss of
/proc/PID/smaps_rollup at each point and the largest mappings by Rss.
The packages are byte-compiled first (into their __pycache__ folders), as an
installed package is: else the helper compiles them at each start, and the
compiler's leavings stay in its heap.
Usage: bench/helper_memory.py [BUILD_DIR]   (default: build)
"""

import collections
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "helper"))
import helper_sandbox  # noqa: E402
import web_sandbox  # noqa: E402  (on the path helper_sandbox gave)

REPOSITORY = Path(__file__).resolve().parents[1]


def rollup(pid: int) -> dict[str, int]:
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        fields[name] = int(value.split()[0])
    return fields


def largest_mappings(pid: int, count: int = 8) -> list[tuple[int, str]]:
    resident: collections.Counter[str] = collections.Counter()
    mapping = "[anon]"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        parts = line.split()
        if "-" in parts[0] and not parts[0].endswith(":"):
            mapping = parts[5] if len(parts) > 5 else "[anon]"
        elif parts[0] == "Rss:":
            resident[mapping] += int(parts[1])
    return [(kilobytes, name) for name, kilobytes in resident.most_common(count)]


def report(when: str, pid: int) -> None:
    memory = rollup(pid)
    print(f"{when:36} Rss {memory['Rss'] / 1024:5.1f} MiB   Pss {memory['Pss'] / 1024:5.1f} MiB")


def measure(work: Path) -> None:
    root = web_sandbox.make_sandbox(work / "root")
    helper = helper_sandbox.start_helper(root, work / "helper.log")
    try:
        pid = helper.process.pid
        report("started", pid)
        with helper.client() as client:
            revision = client.result("document")["revision"]
            report("after one document read", pid)
            client.result("watch")
            client.read()
            client.result("apply", desired={"bonjour": {"enabled": True}}, expect_revision=revision)
            client.result("events")
            report("with a watch, after an apply", pid)
        for kilobytes, name in largest_mappings(pid):
            print(f"    {kilobytes / 1024:5.1f} MiB  {name}")
    finally:
        helper.stop()
        web_sandbox.end_daemons(root)


def main() -> int:
    if len(sys.argv) > 1:
        os.environ["KOVAAFP_BUILD"] = sys.argv[1]
    packages = [str(REPOSITORY / "python" / name) for name in ("kovaafp", "kovaafp_helper")]
    subprocess.run([sys.executable, "-m", "compileall", "-q", *packages], check=True)
    with tempfile.TemporaryDirectory(prefix="kovaafp-helper-memory.") as work:
        measure(Path(work))
    return 0


if __name__ == "__main__":
    sys.exit(main())
