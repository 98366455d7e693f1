# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The modules shipped and run over a real SSH connection: Debian's sshd, started
here on a free port of 127.0.0.1 with a throwaway host key and an authorized key,
and two inventory hosts that reach it."""

from __future__ import annotations

import getpass
import os
import socket
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from conftest import Fleet
from test_fleet import FLEET_DOCUMENT, FLEET_SETTINGS, PRISTINE_DOCUMENT, assert_files_hold_fleet_settings

SSHD = "/usr/sbin/sshd"
# sshd refuses to start as root without its privilege-separation folder.
PRIVILEGE_SEPARATION_FOLDER = Path("/run/sshd")
PORT_ATTEMPTS = 5


@dataclass(frozen=True)
class SshServer:
    port: int
    user: str
    client_key: Path
    known_hosts: Path
    log: Path

    def host_variables(self) -> dict[str, object]:
        return {
            "ansible_connection": "ssh",
            "ansible_host": "127.0.0.1",
            "ansible_port": self.port,
            "ansible_user": self.user,
            "ansible_ssh_private_key_file": str(self.client_key),
            "ansible_ssh_common_args": f"-o UserKnownHostsFile={self.known_hosts} -o StrictHostKeyChecking=yes "
                                       "-o IdentitiesOnly=yes -o BatchMode=yes",
        }


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def generate_key(path: Path) -> None:
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", path.name, "-f", str(path)], check=True)


def sshd_config(work: Path, port: int) -> Path:
    config = work / f"sshd_config.{port}"
    # StrictModes off: the keys live in a temporary folder, not in a home with its modes.
    # UsePAM off: no PAM session or account stack of the machine is involved.
    config.write_text(
        f"Port {port}\n"
        "ListenAddress 127.0.0.1\n"
        f"HostKey {work / 'host_ed25519_key'}\n"
        f"AuthorizedKeysFile {work / 'authorized_keys'}\n"
        f"PidFile {work / 'sshd.pid'}\n"
        "PermitRootLogin prohibit-password\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "LogLevel VERBOSE\n"
    )
    return config


class PortTaken(Exception):
    """Another program bound the probed port before sshd did."""


def start_sshd(work: Path, port: int) -> tuple[subprocess.Popen, Path]:
    """sshd on port, once its log says it listens there."""
    log = work / f"sshd.{port}.log"
    server = subprocess.Popen([SSHD, "-D", "-f", str(sshd_config(work, port)), "-E", str(log)],
                              stdin=subprocess.DEVNULL)
    listening = f"Server listening on 127.0.0.1 port {port}."
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        text = log.read_text() if log.exists() else ""
        if listening in text:
            return server, log
        if server.poll() is not None:
            if "Address already in use" in text:
                raise PortTaken(port)
            pytest.fail(f"sshd ended with status {server.returncode}:\n{text}")
        time.sleep(0.05)
    server.kill()
    server.wait()
    pytest.fail(f"sshd did not listen on port {port}:\n{log.read_text() if log.exists() else ''}")


@pytest.fixture(scope="module")
def ssh_server(tmp_path_factory: pytest.TempPathFactory):
    if not os.access(SSHD, os.X_OK):
        pytest.fail(f"{SSHD} is missing (Debian package openssh-server)")
    work = tmp_path_factory.mktemp("sshd")
    generate_key(work / "host_ed25519_key")
    generate_key(work / "client_ed25519_key")
    (work / "authorized_keys").write_text((work / "client_ed25519_key.pub").read_text())
    if os.geteuid() == 0:
        PRIVILEGE_SEPARATION_FOLDER.mkdir(mode=0o755, exist_ok=True)
    # The probed port is free only until sshd binds it: another program may take it
    # in between, and then sshd is started again on another one.
    for _attempt in range(PORT_ATTEMPTS):
        port = free_port()
        try:
            server, log = start_sshd(work, port)
            break
        except PortTaken:
            continue
    else:
        pytest.fail(f"every one of {PORT_ATTEMPTS} free ports was taken before sshd bound it")
    known_hosts = work / "known_hosts"
    known_hosts.write_text(f"[127.0.0.1]:{port} {(work / 'host_ed25519_key.pub').read_text()}")
    try:
        yield SshServer(port, getpass.getuser(), work / "client_ed25519_key", known_hosts, log)
    finally:
        server.terminate()
        server.wait(timeout=10)


def test_the_modules_run_on_hosts_reached_over_ssh(fleet: Fleet, ssh_server: SshServer) -> None:
    for name in ("remote01", "remote02"):
        fleet.add_host(name, **ssh_server.host_variables(), **FLEET_SETTINGS)
    names = {host.name for host in fleet.hosts}

    found = fleet.play("info.yml")
    assert found.returncode == 0, found.output
    for name in names:
        assert found.results[name]["settings"] == PRISTINE_DOCUMENT

    first = fleet.play("settings.yml")
    assert first.returncode == 0, first.output
    assert first.changed_hosts() == names, first.output
    for host in fleet.hosts:
        assert_files_hold_fleet_settings(host.root)

    second = fleet.play("settings.yml")
    assert second.returncode == 0, second.output
    assert second.changed_hosts() == set(), second.output

    found = fleet.play("info.yml")
    for name in names:
        assert found.results[name]["settings"] == FLEET_DOCUMENT
    # Each play logged in once per host (and task): the modules went over sshd, not a local shortcut.
    logins = ssh_server.log.read_text().count(f"Accepted publickey for {ssh_server.user} from 127.0.0.1")
    assert logins >= 4 * len(names), ssh_server.log.read_text()
