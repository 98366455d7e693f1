# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Root given up for good: the front's user and groups, no capabilities, no new privileges.

Called once the listening socket and the token file are open and the helper is
reached or started, before the first connection is accepted. The order
matters: the bounding set can only be dropped while the process still has
CAP_SETPCAP, and setuid() from root clears the permitted and effective sets
only when it is the last step. What is left is read back from /proc and must
be nothing.
"""

import ctypes
import grp
import os
import pwd
from dataclasses import dataclass
from pathlib import Path

PR_CAPBSET_DROP = 24
PR_SET_NO_NEW_PRIVS = 38
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
_LINUX_CAPABILITY_VERSION_3 = 0x20080522
CAPABILITY_SETS = ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb")
LAST_CAPABILITY_FILE = Path("/proc/sys/kernel/cap_last_cap")

_libc = ctypes.CDLL(None, use_errno=True)


class PrivilegeError(Exception):
    pass


@dataclass(frozen=True)
class Identity:
    user: str
    uid: int
    gid: int
    groups: tuple[int, ...]


def identity_of(user: str, extra_group: str) -> Identity:
    """The user's ids and groups, with extra_group among them when it exists."""
    try:
        account = pwd.getpwnam(user)
    except KeyError:
        raise PrivilegeError(f"there is no user {user}: make it (the package does, as does "
                             "scripts/install-deps.sh) or name another with --user NAME") from None
    groups = set(os.getgrouplist(user, account.pw_gid))
    try:
        groups.add(grp.getgrnam(extra_group).gr_gid)
    except KeyError:
        pass
    return Identity(user, account.pw_uid, account.pw_gid, tuple(sorted(groups)))


def drop_to(identity: Identity) -> None:
    """This process becomes identity, with no capability left in any set and no_new_privs."""
    if identity.uid == 0:
        raise PrivilegeError("the front does not run as root: name another user with --user NAME")
    _prctl(PR_SET_NO_NEW_PRIVS, 1)
    for capability in range(int(LAST_CAPABILITY_FILE.read_text()) + 1):
        _prctl(PR_CAPBSET_DROP, capability)
    _prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL)
    os.setgroups(list(identity.groups))
    os.setresgid(identity.gid, identity.gid, identity.gid)
    os.setresuid(identity.uid, identity.uid, identity.uid)
    _clear_capabilities()  # the inheritable set survives setuid()
    left = capabilities_left()
    if left:
        raise PrivilegeError(f"capabilities left after the drop: {left}")
    os.environ.update(USER=identity.user, LOGNAME=identity.user)
    os.environ["HOME"] = pwd.getpwuid(identity.uid).pw_dir


def capabilities_left(status_file: Path = Path("/proc/self/status")) -> dict[str, str]:
    """The capability sets of /proc/PID/status that are not empty."""
    left = {}
    for line in status_file.read_text().splitlines():
        name, _, value = line.partition(":")
        if name in CAPABILITY_SETS and int(value, 16) != 0:
            left[name] = value.strip()
    return left


def _prctl(option: int, argument: int) -> None:
    if _libc.prctl(option, ctypes.c_ulong(argument), ctypes.c_ulong(0), ctypes.c_ulong(0),
                   ctypes.c_ulong(0)) != 0:
        error = ctypes.get_errno()
        raise PrivilegeError(f"prctl({option}, {argument}): {os.strerror(error)}")


class _CapHeader(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class _CapData(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32),
                ("inheritable", ctypes.c_uint32)]


def _clear_capabilities() -> None:
    header = _CapHeader(_LINUX_CAPABILITY_VERSION_3, 0)
    data = (_CapData * 2)()  # version 3: two words of each set, all zero
    if _libc.capset(ctypes.byref(header), data) != 0:
        raise PrivilegeError(f"capset: {os.strerror(ctypes.get_errno())}")
