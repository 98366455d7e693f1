#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""What open watch streams cost kovaafp-web while the settings stand still.

Starts the server over a fresh copy of the bundled sandbox, then measures its
CPU time (utime + stime from /proc) for SECONDS seconds with no stream open,
with one, and with STREAMS, each stream having received its first event.
Usage: bench/web_watch_idle.py [BUILD_DIR [SECONDS [STREAMS]]]   (default: build, 30, 20)
"""

import os
import socket
import sys
import tempfile
import time
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
import web_sandbox  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def open_stream(server: web_sandbox.Server) -> socket.socket:
    """A watch stream over a plain socket, its first event read."""
    address = urlsplit(server.url)
    stream = socket.create_connection((address.hostname, address.port), timeout=10)
    stream.sendall(f"GET /api/v1/afp/watch HTTP/1.1\r\nHost: {address.netloc}\r\n"
                   f"Authorization: Bearer {server.token}\r\n\r\n".encode())
    received = b""
    while b"event: settings" not in received:
        chunk = stream.recv(65536)
        if not chunk:
            raise RuntimeError(f"the stream ended: {received!r}")
        received += chunk
    return stream


def measure(server: web_sandbox.Server, seconds: float, label: str) -> None:
    before = cpu_seconds(server.process.pid)
    time.sleep(seconds)
    used = cpu_seconds(server.process.pid) - before
    print(f"{label:>20}: {1000 * used:7.1f} ms of CPU in {seconds:.0f} s "
          f"({100 * used / seconds:.3f} % of one core)")


def main(arguments: list[str]) -> int:
    build = arguments[0] if arguments else str(web_sandbox.REPOSITORY / "build")
    seconds = float(arguments[1]) if len(arguments) > 1 else 30.0
    count = int(arguments[2]) if len(arguments) > 2 else 20
    os.environ["KOVAAFP_BUILD"] = build
    with tempfile.TemporaryDirectory() as work:
        root = web_sandbox.make_sandbox(Path(work) / "root")
        server = web_sandbox.start_server(root, Path(work))
        try:
            time.sleep(2)  # the start settles
            print(f"load average: {' '.join(Path('/proc/loadavg').read_text().split()[:3])} "
                  f"on {os.cpu_count()} cores")
            measure(server, seconds, "no stream")
            streams = [open_stream(server)]
            measure(server, seconds, "one stream")
            streams += [open_stream(server) for _ in range(count - 1)]
            measure(server, seconds, f"{count} streams")
            for stream in streams:
                stream.close()
        finally:
            server.stop()
            web_sandbox.end_daemons(root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
