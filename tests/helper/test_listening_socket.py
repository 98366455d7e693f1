# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's own socket, named by --socket: made with its folder, a stale one replaced, removed at the end."""

import os
import socket
import stat
from pathlib import Path

import pytest

from kovaafp_helper.listening_socket import SOCKET_MODE, bound_socket, remove_socket


@pytest.mark.parametrize("name", ["helper.sock", "run/kovaafp/helper.sock"])
def test_a_relative_socket_is_made_under_the_current_folder(name: str, tmp_path: Path,
                                                             monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.chdir(tmp_path)
    stale = bound_socket(name, None)
    stale.close()  # an earlier run that did not clean up

    with bound_socket(name, None), socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(name)
        assert stat.S_IMODE(os.lstat(tmp_path / name).st_mode) == SOCKET_MODE
    remove_socket(name)

    assert not (tmp_path / name).exists()
