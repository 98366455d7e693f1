# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Who is at the other end of a connection, as the kernel says, and whether they may use the helper.

SO_PEERCRED and SO_PEERGROUPS give the peer's uid, gid and supplementary
groups as they were when it connected: a peer cannot name itself, and a
process that changes its ids afterwards keeps the ones it connected with.
"""

import errno
import grp
import os
import pwd
import socket
import struct
from dataclasses import dataclass
from typing import Optional

_UCRED = struct.Struct("=iII")  # pid_t, uid_t, gid_t
# Linux 4.13; Python names it only from 3.12 on some builds.
SO_PEERGROUPS = getattr(socket, "SO_PEERGROUPS", 59)
# The most that Python's getsockopt takes: 256 groups.
_GROUPS_BUFFER_BYTES = 1024


@dataclass(frozen=True)
class PeerCredentials:
    pid: int
    uid: int
    gid: int
    groups: tuple[int, ...]


def peer_credentials(connection: socket.socket) -> PeerCredentials:
    pid, uid, gid = _UCRED.unpack(
        connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, _UCRED.size))
    return PeerCredentials(pid, uid, gid, _peer_groups(connection, uid, gid))


def _peer_groups(connection: socket.socket, uid: int, gid: int) -> tuple[int, ...]:
    try:
        raw = connection.getsockopt(socket.SOL_SOCKET, SO_PEERGROUPS, _GROUPS_BUFFER_BYTES)
    except OSError as failure:
        if failure.errno != errno.ERANGE:
            raise
        # More groups than fit: the group database's, of the user the kernel named.
        try:
            return tuple(os.getgrouplist(pwd.getpwuid(uid).pw_name, gid))
        except KeyError:
            return ()
    return struct.unpack(f"={len(raw) // 4}I", raw[: len(raw) // 4 * 4])


@dataclass(frozen=True)
class Admission:
    """Who may connect: root, the helper's own user, the web front's user, the group's members."""

    web_user: str
    group: str
    allowed_uids: frozenset[int]
    group_id: Optional[int]

    @classmethod
    def for_names(cls, web_user: str, group: str) -> "Admission":
        """The rule for these names; a name that does not exist lets no one in by it."""
        uids = {0, os.getuid()}
        try:
            uids.add(pwd.getpwnam(web_user).pw_uid)
        except KeyError:
            pass
        try:
            group_id: Optional[int] = grp.getgrnam(group).gr_gid
        except KeyError:
            group_id = None
        return cls(web_user, group, frozenset(uids), group_id)

    def refusal(self, peer: PeerCredentials) -> Optional[str]:
        """None when peer may use the helper, else the words that say why not."""
        if peer.uid in self.allowed_uids:
            return None
        if self.group_id is not None and (peer.gid == self.group_id or self.group_id in peer.groups):
            return None
        return (f"uid {peer.uid} may not use the AFP settings helper: only root, the user "
                f"{self.web_user} and the members of the group {self.group} may")
