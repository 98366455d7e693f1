# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""A sandbox with its daemons running, and kovaafp-web serving it: for the web tests.

Used by the API tests (imported) and by the browser tests (as a command):
    web_sandbox.py make DIR     copies the bundled sandbox to DIR and starts its daemons
    web_sandbox.py end DIR      ends the daemons of the sandbox DIR
    web_sandbox.py serve DIR WORK   runs kovaafp-web over DIR on a free port, its
                                    token file in WORK; it prints the address
"""

import contextlib
import os
import re
import shutil
import socket
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterator, Sequence

REPOSITORY = Path(__file__).resolve().parents[2]
BUNDLED_SANDBOX = REPOSITORY / "examples" / "sandbox"
SANDBOX_SCRIPT = REPOSITORY / "scripts" / "sandbox.sh"
PYTHON = "/usr/bin/python3"
SERVER_START_SECONDS = 20
# The host part of the server name that the library writes.
SHORT_HOST_NAME = socket.gethostname().split(".")[0]
_ANNOUNCEMENT = re.compile(r"kovaafp-web: open (http://\S+?/)#token=")


def library_environment() -> dict[str, str]:
    """The environment that has the binding load the library of the build tree."""
    build = Path(os.environ.get("KOVAAFP_BUILD", REPOSITORY / "build")).resolve()
    library = build / "lib" / "libkovaafp.so.7"
    if not library.exists():
        raise RuntimeError(f"{library} is missing: build first, or set KOVAAFP_BUILD")
    environment = dict(os.environ)
    environment["KOVAAFP_LIBRARY"] = str(library)
    environment["LD_LIBRARY_PATH"] = str(library.parent)
    environment["PYTHONPATH"] = os.pathsep.join(
        filter(None, [str(REPOSITORY / "python"), environment.get("PYTHONPATH")]))
    environment.pop("KOVA_ROOT", None)  # the server is given --root
    return environment


def make_sandbox(root: Path) -> Path:
    """The bundled sandbox copied to root, its daemons started as at boot."""
    shutil.copytree(BUNDLED_SANDBOX, root, symlinks=True)
    start_script = root / "usr" / "kova" / "etc" / "rc.atalk"
    subprocess.run([str(start_script)], env={**os.environ, "KOVA_ROOT": str(root)}, check=True)
    return root


def daemon_pids(root: Path) -> dict[str, int]:
    """The daemons of the sandbox that run now, by name, from their pid files."""
    running = {}
    for pid_file in (root / "run").glob("*.pid"):
        name = pid_file.stem
        try:
            pid = int(pid_file.read_text())
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
        except (OSError, ValueError):
            continue
        if comm == name:
            running[name] = pid
    return running


def end_daemons(root: Path) -> None:
    """Ends the sandbox's daemons with the sandbox script users run."""
    subprocess.run(["bash", str(SANDBOX_SCRIPT), "stop", str(root)], check=True,
                   stdout=subprocess.DEVNULL)


@contextlib.contextmanager
def sandbox_at(root: Path) -> Iterator[Path]:
    """A fresh sandbox at root, its daemons ended afterwards."""
    made = make_sandbox(root)
    try:
        yield made
    finally:
        end_daemons(made)


@contextlib.contextmanager
def sandbox_anyone_may_read(label: str) -> Iterator[Path]:
    """A sandbox every user may read, as root left it: pytest's own folders are root's alone."""
    folder = Path(os.environ.get("TMPDIR", "/tmp")) / f"kovaafp-{label}-{os.getpid()}-{time.monotonic_ns()}"
    folder.mkdir(mode=0o755)
    folder.chmod(0o755)
    try:
        with sandbox_at(folder / "root") as root:
            yield root
    finally:
        shutil.rmtree(folder)


@dataclass
class Server:
    url: str
    token: str
    root: Path
    process: subprocess.Popen[bytes]
    log: Path

    @property
    def authorization(self) -> dict[str, str]:
        """The header that carries the server's token."""
        return {"Authorization": f"Bearer {self.token}"}

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def server_command(root: Path, work: Path) -> list[str]:
    return [PYTHON, "-m", "kovaafp_web", "--root", str(root), "--port", "0",
            "--token-file", str(work / "token")]


def start_server(root: Path, work: Path, options: Sequence[str] = (),
                 preexec_fn: Callable[[], None] | None = None) -> Server:
    """kovaafp-web over the sandbox root on a free port, with the further command-line
    options; its output goes to a log in work. preexec_fn runs in the child before the exec."""
    token_file = work / "token"
    log = work / "kovaafp-web.log"
    with log.open("wb") as output:
        process = subprocess.Popen(
            [*server_command(root, work), *options], env=library_environment(),
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
            preexec_fn=preexec_fn)
    deadline = time.monotonic() + SERVER_START_SECONDS
    while time.monotonic() < deadline:
        announced = _ANNOUNCEMENT.search(log.read_text(errors="replace"))
        if announced and _answers(announced.group(1)):
            return Server(announced.group(1), token_file.read_text().strip(), root, process, log)
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    process.wait()
    raise RuntimeError(f"kovaafp-web did not start:\n{log.read_text(errors='replace')}")


def _answers(url: str) -> bool:
    import urllib.request

    try:
        with urllib.request.urlopen(url, timeout=2) as response:
            return bool(response.status == 200)
    except OSError:
        return False


def main(arguments: list[str]) -> int:
    command = arguments[0] if arguments else ""
    if command in ("make", "end") and len(arguments) == 2:
        root = Path(arguments[1])
        make_sandbox(root) if command == "make" else end_daemons(root)
        return 0
    if command == "serve" and len(arguments) == 3:
        command_line = server_command(Path(arguments[1]), Path(arguments[2]))
        os.execve(PYTHON, command_line, library_environment())
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
