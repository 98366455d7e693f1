# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The settings-wide lock that every writer of the binding and of the kovaafp command takes.

An flock of one file beside the platform's locks: advisory, shared by every
process, let go when the holder ends, crash included. It is none of the
platform's lock values, so KOREAppleSetZone still takes its own inside it.
"""

from __future__ import annotations

import errno
import fcntl
import os
import time
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

from ._sandbox import sandbox_root

SETTINGS_LOCK = "/run/lock/kova/settings.lock"
# How long a writer waits for another one's change before it gives up.
LOCK_WAIT_SECONDS = 10.0
# The wait is a poll: flock has no timeout of its own.
_POLL_SECONDS = 0.005
_FOLDER_MODE = 0o755
_FILE_MODE = 0o644


class SettingsBusy(Exception):
    """Another writer held the settings lock for longer than this writer would wait.

    path: the lock file; seconds: how long it was waited for. Nothing was changed.
    """

    def __init__(self, path: str, seconds: float) -> None:
        super().__init__(f"another writer holds the settings lock {path}: not taken within {seconds:g} s")
        self.path = path
        self.seconds = seconds

    def __reduce__(self) -> tuple[type[SettingsBusy], tuple[str, float]]:
        return (SettingsBusy, (self.path, self.seconds))


def settings_lock_path() -> Path:
    """The lock file, under KOVA_ROOT in a sandbox as the stand-ins map the platform's locks."""
    root = sandbox_root()
    return Path(SETTINGS_LOCK) if root is None else root / SETTINGS_LOCK.lstrip("/")


@contextmanager
def settings_lock(deadline: float) -> Iterator[None]:
    """Holds the settings lock, waited for until deadline (time.monotonic()); SettingsBusy after it."""
    path = settings_lock_path()
    started = time.monotonic()
    descriptor = _open_lock_file(path)
    try:
        while not _try_lock(descriptor):
            if time.monotonic() >= deadline:
                raise SettingsBusy(str(path), time.monotonic() - started)
            time.sleep(_POLL_SECONDS)
        yield
    finally:
        os.close(descriptor)  # lets the lock go


def _open_lock_file(path: Path) -> int:
    """The lock file, made with its folders the first time (every later apply finds them)."""
    flags = os.O_RDWR | os.O_CREAT | os.O_CLOEXEC
    try:
        return os.open(path, flags, _FILE_MODE)
    except FileNotFoundError:
        path.parent.mkdir(mode=_FOLDER_MODE, parents=True, exist_ok=True)
        return os.open(path, flags, _FILE_MODE)


def _try_lock(descriptor: int) -> bool:
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return False
        raise
    return True
