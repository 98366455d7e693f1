# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""A helper over a sandbox, and a client of its protocol, for the helper's tests."""

import json
import os
import signal
import socket
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Optional, Sequence

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "web"))
import web_sandbox  # noqa: E402

REPOSITORY = web_sandbox.REPOSITORY
HELPER_START_SECONDS = 20
ANSWER_SECONDS = 20
HELPER_SOCKET = "run/kovaafp/helper.sock"
# What the helper has no use for, each a top-level package: the web stack; OpenSSL through ssl
# or hashlib; pathlib, with the urllib.parse and ipaddress it brings (docs/helper.md).
KEPT_OUT = ("starlette", "fastapi", "pydantic", "h11", "uvicorn", "anyio", "httpx", "kovaafp_web",
            "ssl", "_ssl", "_hashlib", "pathlib", "urllib", "ipaddress", "shutil")
# The helper's own start, whose last line says the modules it held once it had served.
SHOWING_ITS_MODULES = ("/usr/bin/python3", "-P", "-c", """
import json, sys
from kovaafp_helper.start import main
status = main(sys.argv[1:])
print(json.dumps([name for name, module in sys.modules.items() if module is not None]), file=sys.stderr)
sys.exit(status)
""")


def kept_out_modules(imported: Sequence[str]) -> list[str]:
    """The modules of imported that the helper should not have imported."""
    return sorted(name for name in imported if name.split(".")[0] in KEPT_OUT)


def build_folder() -> Path:
    return Path(os.environ.get("KOVAAFP_BUILD", REPOSITORY / "build")).resolve()


def helper_program() -> Path:
    program = build_folder() / "bin" / "kovaafp-helper"
    if not program.exists():
        raise RuntimeError(f"{program} is missing: build first, or set KOVAAFP_BUILD")
    return program


@dataclass
class Helper:
    socket_path: Path
    process: subprocess.Popen[bytes]
    log: Path

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise

    def client(self) -> "Client":
        return Client.connect(self.socket_path)


def start_helper(root: Path, log: Path, options: Sequence[str] = (),
                 socket_path: Optional[Path] = None, launcher: Sequence[str] = (),
                 ready: str = "kovaafp-helper: listening on", program: Sequence[str] = (),
                 environment: Optional[dict[str, str]] = None) -> Helper:
    """kovaafp-helper of the build tree over root; its output in log, which says ready once it listens.
    launcher, when given, runs it (systemd-socket-activate); socket_path is where clients find it.
    program, when given, is run instead of the build tree's, in environment."""
    path = socket_path or root / HELPER_SOCKET
    with log.open("wb") as output:
        process = subprocess.Popen([*launcher, *(program or [str(helper_program())]), "--root", str(root), *options],
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                   env=environment)
    deadline = time.monotonic() + HELPER_START_SECONDS
    while time.monotonic() < deadline:
        if ready in log.read_text(errors="replace"):
            return Helper(path, process, log)
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    process.wait()
    raise RuntimeError(f"kovaafp-helper did not start:\n{log.read_text(errors='replace')}")


class Client:
    """One connection: requests written as lines, answers and events read as lines."""

    def __init__(self, connection: socket.socket) -> None:
        self.socket = connection
        self._lines = connection.makefile("rb")
        self._next_id = 0

    @classmethod
    def connect(cls, path: Path) -> "Client":
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.settimeout(ANSWER_SECONDS)
        connection.connect(str(path))
        return cls(connection)

    def send(self, message: dict[str, Any]) -> None:
        self.socket.sendall(json.dumps(message).encode() + b"\n")

    def request(self, op: str, **arguments: Any) -> dict[str, Any]:
        """The answer to one request; it must name the request's id."""
        self._next_id += 1
        self.send({"v": 1, "id": self._next_id, "op": op, **arguments})
        answer = self.read()
        assert answer is not None, "the helper closed the connection"
        assert answer["id"] == self._next_id, answer
        return answer

    def result(self, op: str, **arguments: Any) -> dict[str, Any]:
        answer = self.request(op, **arguments)
        assert answer["ok"] is True, answer
        result: dict[str, Any] = answer["result"]
        return result

    def read(self) -> Optional[dict[str, Any]]:
        """The next line, or None when the helper closed the connection."""
        try:
            line = self._lines.readline()
        except ConnectionResetError:  # closed with our bytes unread
            return None
        if not line:
            return None
        assert line.endswith(b"\n") and line.isascii(), line
        message: dict[str, Any] = json.loads(line)
        return message

    def close(self) -> None:
        self._lines.close()
        self.socket.close()

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()
