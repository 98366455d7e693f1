# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper the front talks to: one that already listens, or one the front starts.

A helper started here ends when the front ends, however it ends. The front,
no longer root by then, may not signal it (nor may the kernel's parent-death
signal, which is checked against the dying parent's credentials), so a small
keeper started while the front is still root runs the helper and waits on a
pipe the front holds: when the front ends, the pipe ends, and the keeper stops
the helper. The socket's folder is opened before the front gives up
root, and the socket reached through that open folder: the folders above it
(a sandbox in a folder of root's alone) need not let the front's user pass.
"""

import os
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from kovaafp_web.helper_client import connectable

DEFAULT_SOCKET = Path("/run/kovaafp/helper.sock")
START_SECONDS = 20.0


class HelperStartError(Exception):
    pass


@dataclass
class ReachedHelper:
    """The helper's socket as the front connects to it, and the child process when it is ours."""

    path: str
    folder_descriptor: int
    keeper: Optional[subprocess.Popen[bytes]]


def socket_of(root: Optional[Path]) -> Path:
    """Where kovaafp-helper --root DIR (or without it) listens."""
    return DEFAULT_SOCKET if root is None else root / str(DEFAULT_SOCKET).lstrip("/")


def reach_or_start(socket_path: Path, root: Optional[Path], web_user: str, may_start: bool) -> ReachedHelper:
    """The helper listening on socket_path, started first when none does and may_start."""
    keeper = None
    if not connectable(os.fspath(socket_path)):
        if not may_start:
            raise HelperStartError(f"no settings helper listens on {socket_path}: start kovaafp-helper "
                                   "(or its socket unit), or name its socket with --helper-socket PATH")
        keeper = _start(socket_path, root, web_user)
    folder = os.open(socket_path.parent, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    return ReachedHelper(f"/proc/self/fd/{folder}/{socket_path.name}", folder, keeper)


# The keeper: a bare interpreter (no site, no imports but what it needs) that
# runs the helper and waits for the front's pipe to end or for the helper to end.
KEEPER = """
import os, select, signal, sys
front_lives, command = int(sys.argv[1]), sys.argv[2:]
signal.signal(signal.SIGINT, signal.SIG_IGN)  # a ^C reaches the front, which ends, and so the pipe
helper = os.fork()
if helper == 0:
    os.close(front_lives)
    os.execv(command[0], command)
select.select([front_lives, os.pidfd_open(helper)], [], [])
os.kill(helper, signal.SIGTERM)  # ended already: a zombie of ours, the signal is lost
sys.exit(os.waitstatus_to_exitcode(os.waitpid(helper, 0)[1]))
"""


def _start(socket_path: Path, root: Optional[Path], web_user: str) -> subprocess.Popen[bytes]:
    """The keeper, once the helper it started listens on socket_path."""
    command = [sys.executable, "-P", "-m", "kovaafp_helper", "--web-user", web_user,
               "--socket", os.fspath(socket_path)]
    if root is not None:
        command += ["--root", os.fspath(root)]
    front_lives, front_holds = os.pipe()
    keeper = subprocess.Popen([sys.executable, "-I", "-S", "-c", KEEPER, str(front_lives), *command],
                              stdin=subprocess.DEVNULL, cwd="/", env=_helper_environment(),
                              pass_fds=(front_lives,))
    os.close(front_lives)  # the front holds its end, never read or written, until it ends
    deadline = time.monotonic() + START_SECONDS
    while not connectable(os.fspath(socket_path)):
        if keeper.poll() is not None:
            raise HelperStartError(f"kovaafp-helper ended at its start (exit {keeper.returncode})")
        if time.monotonic() > deadline:
            keeper.terminate()
            raise HelperStartError(f"kovaafp-helper did not listen on {socket_path} within {START_SECONDS:g} s")
        time.sleep(0.05)
    _keepers.append((keeper, front_holds))
    return keeper


# Held for the front's life: the pipe's end closes only when the front ends.
_keepers: list[tuple[subprocess.Popen[bytes], int]] = []


def _helper_environment() -> dict[str, str]:
    """This process's environment, with the folder this package came from first on the path:
    the helper is of the same tree as the front."""
    folder = os.fspath(Path(__file__).resolve().parent.parent)
    inherited = os.environ.get("PYTHONPATH")
    return {**os.environ, "PYTHONPATH": os.pathsep.join([folder, *([inherited] if inherited else [])])}
