# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper the front talks to: one that already listens, or one the front starts.

A helper started here ends when the front ends, however it ends. The front,
no longer root by then, may not signal it (nor may the kernel's parent-death
signal, which is checked against the dying parent's credentials), so a small
keeper forked while the front is still root starts the helper and waits on a
pipe the front holds: when the front ends, the pipe ends, and the keeper stops
the helper. The socket's folder is opened before the front gives up
root, and the socket reached through that open folder: the folders above it
(a sandbox in a folder of root's alone) need not let the front's user pass.
"""

import ctypes
import os
import selectors
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from kovaafp_web.helper_client import connectable

DEFAULT_SOCKET = Path("/run/kovaafp/helper.sock")
START_SECONDS = 20.0
PR_SET_PDEATHSIG = 1

_libc = ctypes.CDLL(None, use_errno=True)


class HelperStartError(Exception):
    pass


@dataclass
class ReachedHelper:
    """The helper's socket as the front connects to it, and the child process when it is ours."""

    path: str
    folder_descriptor: int
    keeper: Optional[int]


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


def _start(socket_path: Path, root: Optional[Path], web_user: str) -> int:
    """The keeper's pid, once the helper it started listens on socket_path."""
    command = [sys.executable, "-P", "-m", "kovaafp_helper", "--web-user", web_user,
               "--socket", os.fspath(socket_path)]
    if root is not None:
        command += ["--root", os.fspath(root)]
    front_lives, front_holds = os.pipe()
    keeper = os.fork()
    if keeper == 0:
        os._exit(_keep(command, front_lives))
    os.close(front_lives)
    os.set_inheritable(front_holds, False)  # held, never read or written, until the front ends
    deadline = time.monotonic() + START_SECONDS
    while not connectable(os.fspath(socket_path)):
        ended, status = os.waitpid(keeper, os.WNOHANG)
        if ended:
            raise HelperStartError(f"kovaafp-helper ended at its start (exit {os.waitstatus_to_exitcode(status)})")
        if time.monotonic() > deadline:
            os.kill(keeper, signal.SIGTERM)
            raise HelperStartError(f"kovaafp-helper did not listen on {socket_path} within {START_SECONDS:g} s")
        time.sleep(0.05)
    return keeper


def _keep(command: list[str], front_lives: int) -> int:
    """In the keeper: the helper run until the front's end of the pipe closes, or the helper ends."""
    os.closerange(3, front_lives)  # not the front's listening socket, nor its token file
    os.closerange(front_lives + 1, os.sysconf("SC_OPEN_MAX"))
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # a ^C reaches the front, which ends, and so the pipe
    helper = subprocess.Popen(command, stdin=subprocess.DEVNULL, cwd="/", env=_helper_environment(),
                              preexec_fn=_end_with_keeper)
    with selectors.DefaultSelector() as waiting:
        helper_ended = os.pidfd_open(helper.pid)
        waiting.register(front_lives, selectors.EVENT_READ)
        waiting.register(helper_ended, selectors.EVENT_READ)
        waiting.select()
    if helper.poll() is None:
        helper.terminate()
    return helper.wait()


def _end_with_keeper() -> None:
    # In the helper, before the exec: SIGTERM should the keeper itself be killed.
    _libc.prctl(PR_SET_PDEATHSIG, ctypes.c_ulong(signal.SIGTERM), ctypes.c_ulong(0), ctypes.c_ulong(0),
                ctypes.c_ulong(0))


def _helper_environment() -> dict[str, str]:
    """This process's environment, with the folder this package came from first on the path:
    the helper is of the same tree as the front."""
    folder = os.fspath(Path(__file__).resolve().parent.parent)
    inherited = os.environ.get("PYTHONPATH")
    return {**os.environ, "PYTHONPATH": os.pathsep.join([folder, *([inherited] if inherited else [])])}
