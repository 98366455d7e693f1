# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The socket the helper listens on: systemd's, when it was started by its socket unit, else its own.

Its own is made so that the file system says what the credentials check
says: the folder 0750 and the socket 0660, both of group kovaafp when the
helper runs as root and the group exists.
"""

import os
import socket
import stat
from typing import Optional

SD_LISTEN_FDS_START = 3
FOLDER_MODE = 0o750
SOCKET_MODE = 0o660
BACKLOG = 128


def activated_socket() -> Optional[socket.socket]:
    """The socket systemd passed (LISTEN_FDS, LISTEN_PID), or None when it passed none."""
    if os.environ.get("LISTEN_PID") != str(os.getpid()):
        return None
    count = os.environ.get("LISTEN_FDS", "0")
    # Not passed on to anything the library starts.
    for name in ("LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"):
        os.environ.pop(name, None)
    if count != "1":
        raise SystemExit(f"kovaafp-helper: systemd passed {count} sockets; the socket unit gives one")
    listener = socket.socket(fileno=SD_LISTEN_FDS_START)
    if listener.family != socket.AF_UNIX or listener.type != socket.SOCK_STREAM:
        raise SystemExit("kovaafp-helper: the socket systemd passed is not a unix stream socket")
    os.set_inheritable(listener.fileno(), False)
    return listener


def bound_socket(path: str, group_id: Optional[int]) -> socket.socket:
    """A new socket at path, its folder made when missing, a stale socket of an earlier run replaced."""
    owner_group = group_id if os.geteuid() == 0 else None
    _make_folder(os.path.dirname(path) or os.curdir, owner_group)  # a bare name: the current folder
    _remove_stale_socket(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC)
    previous_umask = os.umask(0o777 & ~SOCKET_MODE)  # no moment with a wider mode
    try:
        listener.bind(path)
    except BaseException:
        listener.close()
        raise
    finally:
        os.umask(previous_umask)
    if owner_group is not None:
        os.chown(path, 0, owner_group)
    listener.listen(BACKLOG)
    return listener


def _make_folder(folder: str, owner_group: Optional[int]) -> None:
    if not os.path.exists(folder):
        os.makedirs(folder, mode=FOLDER_MODE)
        os.chmod(folder, FOLDER_MODE)  # mkdir's mode passes through the umask
        if owner_group is not None:
            os.chown(folder, 0, owner_group)


def _remove_stale_socket(path: str) -> None:
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return
    if not stat.S_ISSOCK(status.st_mode):
        raise SystemExit(f"kovaafp-helper: {path} exists and is not a socket; not removed")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC) as probe:
        try:
            probe.connect(path)
        except OSError:
            os.unlink(path)  # no one listens: left by an earlier run
            return
    raise SystemExit(f"kovaafp-helper: another helper listens on {path}")


def remove_socket(path: str) -> None:
    try:
        if stat.S_ISSOCK(os.lstat(path).st_mode):
            os.unlink(path)
    except FileNotFoundError:
        pass
