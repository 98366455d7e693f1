# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper the front talks to: one that already listens, or one the front starts as its child.

A helper started here ends when the front ends, however it ends (the kernel
sends it SIGTERM when its parent dies: the front, no longer root by then,
could not signal it). The socket's folder is opened before the front gives up
root, and the socket reached through that open folder: the folders above it
(a sandbox in a folder of root's alone) need not let the front's user pass.
"""

import ctypes
import os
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
    process: Optional[subprocess.Popen[bytes]]


def socket_of(root: Optional[Path]) -> Path:
    """Where kovaafp-helper --root DIR (or without it) listens."""
    return DEFAULT_SOCKET if root is None else root / str(DEFAULT_SOCKET).lstrip("/")


def reach_or_start(socket_path: Path, root: Optional[Path], web_user: str, may_start: bool) -> ReachedHelper:
    """The helper listening on socket_path, started first when none does and may_start."""
    process = None
    if not connectable(os.fspath(socket_path)):
        if not may_start:
            raise HelperStartError(f"no settings helper listens on {socket_path}: start kovaafp-helper "
                                   "(or its socket unit), or name its socket with --helper-socket PATH")
        process = _start(socket_path, root, web_user)
    folder = os.open(socket_path.parent, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    return ReachedHelper(f"/proc/self/fd/{folder}/{socket_path.name}", folder, process)


def _start(socket_path: Path, root: Optional[Path], web_user: str) -> subprocess.Popen[bytes]:
    command = [sys.executable, "-P", "-m", "kovaafp_helper", "--web-user", web_user,
               "--socket", os.fspath(socket_path)]
    if root is not None:
        command += ["--root", os.fspath(root)]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, cwd="/", preexec_fn=_end_with_parent,
                               env=_helper_environment())
    deadline = time.monotonic() + START_SECONDS
    while not connectable(os.fspath(socket_path)):
        if process.poll() is not None:
            raise HelperStartError(f"kovaafp-helper ended at its start (exit {process.returncode})")
        if time.monotonic() > deadline:
            process.kill()
            process.wait()
            raise HelperStartError(f"kovaafp-helper did not listen on {socket_path} within {START_SECONDS:g} s")
        time.sleep(0.05)
    return process


def _end_with_parent() -> None:
    # In the child, before the exec: SIGTERM when the front ends.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    if os.getppid() == 1:  # the front ended already
        os._exit(1)


def _helper_environment() -> dict[str, str]:
    """This process's environment, with the folder this package came from first on the path:
    the helper is of the same tree as the front."""
    folder = os.fspath(Path(__file__).resolve().parent.parent)
    inherited = os.environ.get("PYTHONPATH")
    return {**os.environ, "PYTHONPATH": os.pathsep.join([folder, *([inherited] if inherited else [])])}
