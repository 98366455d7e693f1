# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The systemd units pass systemd-analyze verify, the web front's holds no privilege, and the helper
takes the socket systemd passes."""

import shutil
import subprocess
from pathlib import Path

from helper_sandbox import REPOSITORY, start_helper

UNITS = ("kovaafp-helper.socket", "kovaafp-helper.service", "kovaafp-web.service")
PROGRAMS = ("kovaafp-helper", "kovaafp-web")
# What a reviewer expects of a front that parses HTTP from the network, setting by setting.
WEB_FRONT_SETTINGS = {
    "User": "kovaafp-web", "Group": "kovaafp", "NoNewPrivileges": "yes", "CapabilityBoundingSet": "",
    "AmbientCapabilities": "", "Requires": "kovaafp-helper.socket", "ProtectSystem": "strict",
    "ProtectHome": "yes", "PrivateTmp": "yes", "PrivateDevices": "yes", "RestrictSUIDSGID": "yes",
    "RestrictAddressFamilies": "AF_UNIX AF_INET AF_INET6", "SystemCallFilter": "@system-service",
    "SystemCallArchitectures": "native", "MemoryDenyWriteExecute": "yes",
}


def test_the_units_pass_systemd_analyze_verify(tmp_path: Path) -> None:
    # A root of their own: the units where they are installed, the program they start,
    # and systemd's own units for the targets they name.
    root = tmp_path / "root"
    (root / "etc/systemd/system").mkdir(parents=True)
    for unit in UNITS:
        shutil.copy(REPOSITORY / "python" / unit, root / "etc/systemd/system" / unit)
    (root / "usr/bin").mkdir(parents=True)
    for program in PROGRAMS:
        (root / "usr/bin" / program).write_text("#!/bin/sh\n")
        (root / "usr/bin" / program).chmod(0o755)
    (root / "usr/lib/systemd").mkdir(parents=True)
    (root / "usr/lib/systemd/system").symlink_to("/usr/lib/systemd/system")

    verified = subprocess.run(["systemd-analyze", "verify", f"--root={root}", *UNITS],
                              capture_output=True, text=True, timeout=60)

    # verify answers 0 for an unknown key or a bad value too, and names the unit's file.
    told = [line for line in verified.stderr.splitlines() if "kovaafp-" in line]
    assert verified.returncode == 0 and not told, verified.stderr


def unit_settings(unit: str) -> dict[str, list[str]]:
    """Each setting of a unit file and its values, in order."""
    settings: dict[str, list[str]] = {}
    for line in (REPOSITORY / "python" / unit).read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            name, _, value = line.partition("=")
            settings.setdefault(name.strip(), []).append(value.strip())
    return settings


def test_the_web_front_runs_as_its_own_user_with_no_privilege_behind_the_helper() -> None:
    settings = unit_settings("kovaafp-web.service")
    assert {name: settings.get(name, ["(missing)"])[0] for name in WEB_FRONT_SETTINGS} == WEB_FRONT_SETTINGS
    assert "kovaafp-helper.socket" in settings["After"][0].split()
    assert "--helper-socket /run/kovaafp/helper.sock" in settings["ExecStart"][0]
    # Nothing that would hand root back, nor a kill mode kept for daemons it no longer starts.
    assert not {"AmbientCapabilities", "KillMode", "PermissionsStartOnly"} & {
        name for name, values in settings.items() if values != [""]}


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
