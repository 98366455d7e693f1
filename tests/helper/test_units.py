# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The systemd units pass systemd-analyze verify, and the helper takes the socket systemd passes."""

import shutil
import subprocess
from pathlib import Path

from helper_sandbox import REPOSITORY, start_helper

UNITS = ("kovaafp-helper.socket", "kovaafp-helper.service")


def test_the_units_pass_systemd_analyze_verify(tmp_path: Path) -> None:
    # A root of their own: the units where they are installed, the program they start,
    # and systemd's own units for the targets they name.
    root = tmp_path / "root"
    (root / "etc/systemd/system").mkdir(parents=True)
    for unit in UNITS:
        shutil.copy(REPOSITORY / "python" / unit, root / "etc/systemd/system" / unit)
    (root / "usr/bin").mkdir(parents=True)
    (root / "usr/bin/kovaafp-helper").write_text("#!/bin/sh\n")
    (root / "usr/bin/kovaafp-helper").chmod(0o755)
    (root / "usr/lib/systemd").mkdir(parents=True)
    (root / "usr/lib/systemd/system").symlink_to("/usr/lib/systemd/system")

    verified = subprocess.run(["systemd-analyze", "verify", f"--root={root}", *UNITS],
                              capture_output=True, text=True, timeout=60)

    # verify answers 0 for an unknown key or a bad value too, and names the unit's file.
    told = [line for line in verified.stderr.splitlines() if "kovaafp-helper" in line]
    assert verified.returncode == 0 and not told, verified.stderr


def test_the_helper_takes_the_socket_systemd_passes(sandbox: Path, tmp_path: Path) -> None:
    passed = tmp_path / "activated.sock"
    # systemd-socket-activate listens, and starts the helper with its socket at the first connection.
    helper = start_helper(sandbox, tmp_path / "helper.log", socket_path=passed,
                          launcher=["systemd-socket-activate", "--listen", str(passed)], ready="Listening on")
    try:
        with helper.client() as client:
            assert client.result("document")["revision"]
        assert "the socket systemd passed" in helper.log.read_text()
        assert not (sandbox / "run/kovaafp/helper.sock").exists()
    finally:
        assert helper.stop() == 0, helper.log.read_text()
