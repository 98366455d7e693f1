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
from typing import TYPE_CHECKING, Any

from ._errors import Error
from ._sandbox import sandbox_folder

if TYPE_CHECKING:
    from pathlib import Path

SETTINGS_LOCK = "/run/lock/kova/settings.lock"
# How long a writer waits for another one's change before it gives up.
LOCK_WAIT_SECONDS = 10.0
# The wait is a poll: flock has no timeout of its own.
_POLL_SECONDS = 0.005
_FOLDER_MODE = 0o755
_FILE_MODE = 0o644


class SettingsBusy(Error):
    """Another writer held the settings lock for longer than this writer would wait.

    path: the lock file; seconds: how long it was waited for. Nothing was changed. A
    kovaafp.Error, as Conflict is, but no export failed: function is "", result 0 and
    last_error None.
    """

    def __init__(self, path: str, seconds: float) -> None:
        # Error's own constructor words a failed export; this message is the lock's.
        Exception.__init__(self, f"another writer holds the settings lock {path}: not taken within {seconds:g} s")
        self.function = ""
        self.result = 0
        self.last_error = None
        self.path = path
        self.seconds = seconds

    def __reduce__(self) -> Any:
        return (SettingsBusy, (self.path, self.seconds))


def settings_lock_path() -> Path:
    """The lock file, under KOVA_ROOT in a sandbox as the stand-ins map the platform's locks."""
    from pathlib import Path  # kept out of the modules the helper imports

    return Path(_lock_file())


def _lock_file() -> str:
    root = sandbox_folder()
    return SETTINGS_LOCK if root is None else os.path.join(root, SETTINGS_LOCK.lstrip("/"))


@contextmanager
def settings_lock(deadline: float) -> Iterator[None]:
    """Holds the settings lock, waited for until deadline (time.monotonic()); SettingsBusy after it."""
    path = _lock_file()
    started = time.monotonic()
    descriptor = _open_lock_file(path)
    try:
        while not _try_lock(descriptor):
            if time.monotonic() >= deadline:
                raise SettingsBusy(path, time.monotonic() - started)
            time.sleep(_POLL_SECONDS)
        yield
    finally:
        os.close(descriptor)  # lets the lock go


def _open_lock_file(path: str) -> int:
    """The lock file, made with its folders the first time (every later apply finds them)."""
    flags = os.O_RDWR | os.O_CREAT | os.O_CLOEXEC
    try:
        return os.open(path, flags, _FILE_MODE)
    except FileNotFoundError:
        os.makedirs(os.path.dirname(path), mode=_FOLDER_MODE, exist_ok=True)
        return os.open(path, flags, _FILE_MODE)


def _try_lock(descriptor: int) -> bool:
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return False
        raise
    return True
