"""Fixtures of the collection's tests: the library and the binding installed to a
temporary prefix, the collection built and installed offline from its tarball,
fleets of sandbox hosts, and a runner of ansible-playbook that hands back each
host's result.

KOVAAFP_BUILD_DIR names the configured and built tree to install from."""

from __future__ import annotations

import ctypes
import json
import os
import re
import shutil
import socket
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
COLLECTION_SOURCE = TESTS.parent
REPOSITORY = COLLECTION_SOURCE.parent
PRISTINE_SANDBOX = REPOSITORY / "examples" / "sandbox"
PLAYBOOKS = TESTS / "playbooks"
SYSTEM_PYTHON = "/usr/bin/python3"
SANDBOX_SCRIPT = REPOSITORY / "scripts" / "sandbox.sh"
# The tables of cases that every surface's tests share.
sys.path.insert(0, str(REPOSITORY / "tests" / "support"))
# The object part of the server name that the library writes.
SHORT_HOST_NAME = socket.gethostname().split(".")[0]


@dataclass(frozen=True)
class InstalledTree:
    """Where cmake --install put the library, its platform stand-ins and the binding."""

    prefix: Path
    library: Path
    purelib: Path

    def environment(self) -> dict[str, str]:
        """The managed host's environment that finds the binding and the library."""
        return {
            "PYTHONPATH": str(self.purelib),
            "KOVAAFP_LIBRARY": str(self.library),
            "LD_LIBRARY_PATH": str(self.library.parent),
        }


@pytest.fixture(scope="session")
def installed_tree(tmp_path_factory: pytest.TempPathFactory) -> InstalledTree:
    build = os.environ.get("KOVAAFP_BUILD_DIR")
    if not build:
        pytest.fail("KOVAAFP_BUILD_DIR must name a built tree of the library")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    libraries = sorted(prefix.glob("lib*/**/libkovaafp.so.7"))
    packages = sorted(path.parent for path in prefix.glob("**/kovaafp/__init__.py"))
    assert libraries, f"no libkovaafp.so.7 under {prefix}"
    assert packages, f"no kovaafp package under {prefix}"
    return InstalledTree(prefix=prefix, library=libraries[0], purelib=packages[0].parent)


@pytest.fixture(scope="session")
def collections_path(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The collection built from ansible/ and installed from the tarball, offline."""
    work = tmp_path_factory.mktemp("collection")
    subprocess.run(["ansible-galaxy", "collection", "build", str(COLLECTION_SOURCE),
                    "--output-path", str(work)], check=True, stdout=subprocess.DEVNULL)
    tarball = work / "kova-afp-7.0.0.tar.gz"
    installed = work / "collections"
    subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p", str(installed),
                    str(tarball)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert (installed / "ansible_collections/kova/afp/plugins/modules/afp_settings.py").is_file()
    return installed


# prctl option: orphaned descendants are handed to this process rather than to init.
PR_SET_CHILD_SUBREAPER = 36


@pytest.fixture(scope="session", autouse=True)
def daemons_reaped_here():
    """The sandbox daemons detach from the module that started them; made a subreaper,
    the test process receives them when they are orphaned and reaps them once ended,
    so no zombie is left to a machine's init."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        pytest.fail(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")
    yield
    reap_ended_children()


def reap_ended_children() -> None:
    """Reaps every child of this process that has ended, without waiting for the others."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def stop_sandbox_daemons(root: Path) -> None:
    """Ends the sandbox daemons named by root's pid files with the sandbox script users
    run, which waits until they are gone, then reaps those this process adopted."""
    subprocess.run(["bash", str(SANDBOX_SCRIPT), "stop", str(root)], check=True,
                   stdout=subprocess.DEVNULL)
    reap_ended_children()


def settings_files(root: Path) -> dict[str, bytes]:
    """Every file of a sandbox outside run/ with its content; run/ holds the lock and
    pid files, which a read takes as well."""
    return {
        str(path.relative_to(root)): path.read_bytes()
        for path in sorted(root.rglob("*"))
        if path.is_file() and path.relative_to(root).parts[0] != "run"
    }


def key_value(path: Path, key: str) -> str:
    match = re.search(rf"^{re.escape(key)}\s*=\s*(.*)$", path.read_text(), re.MULTILINE)
    assert match, f"no {key} in {path}:\n{path.read_text()}"
    return match.group(1).strip()


def server_line(root: Path) -> str:
    lines = [line for line in (root / "usr/kova/etc/afpd.conf").read_text().splitlines() if "-nouservol" in line]
    assert len(lines) == 1, lines
    return lines[0]


@dataclass
class Host:
    name: str
    root: Path
    variables: dict[str, object] = field(default_factory=dict)


@dataclass
class PlayRun:
    returncode: int
    output: str
    results: dict[str, dict]

    def changed_hosts(self) -> set[str]:
        return {name for name, result in self.results.items() if result.get("changed")}

    def failed_hosts(self) -> set[str]:
        return {name for name, result in self.results.items()
                if result.get("failed") or result.get("unreachable")}


class Fleet:
    """Hosts with a sandbox root each, an inventory of them and a runner of plays."""

    def __init__(self, work: Path, installed: InstalledTree, collections: Path) -> None:
        self.work = work
        self.installed = installed
        self.collections = collections
        self.hosts: list[Host] = []
        self.runs = 0

    def add_host(self, name: str, **variables: object) -> Host:
        """A local host with a fresh copy of the bundled sandbox as its root."""
        root = self.work / "sandboxes" / name
        shutil.copytree(PRISTINE_SANDBOX, root, symlinks=True)
        host = Host(name, root, {"ansible_connection": "local", **variables})
        self.hosts.append(host)
        return host

    def add_hosts(self, count: int, **variables: object) -> list[Host]:
        return [self.add_host(f"afp{number:02d}", **variables) for number in range(1, count + 1)]

    def host(self, name: str) -> Host:
        return next(host for host in self.hosts if host.name == name)

    def write_inventory(self) -> Path:
        hosts = {
            host.name: {"kova_root": str(host.root), **host.variables}
            for host in self.hosts
        }
        # Every host in the group "storage" too, the group of the play in docs/ansible.md.
        inventory = {"all": {"hosts": hosts, "children": {"storage": {"hosts": {name: {} for name in hosts}}},
                             "vars": {
            "ansible_python_interpreter": SYSTEM_PYTHON,
            "kova_environment": self.installed.environment(),
        }}}
        path = self.work / "inventory.json"
        path.write_text(json.dumps(inventory, indent=2))
        return path

    def play(self, playbook: str | Path, *options: str) -> PlayRun:
        """Runs playbooks/<playbook> (or the playbook at an absolute path) over every host with
        forks=8; each host's result is that of the play's last task to report on it."""
        self.runs += 1
        results_folder = self.work / f"results-{self.runs}"
        environment = {
            **os.environ,
            "ANSIBLE_COLLECTIONS_PATH": str(self.collections),
            "ANSIBLE_FORKS": "8",
            "ANSIBLE_CALLBACK_PLUGINS": str(TESTS / "callback_plugins"),
            "ANSIBLE_CALLBACKS_ENABLED": "host_results",
            "KOVA_TEST_RESULTS": str(results_folder),
            "ANSIBLE_HOME": str(self.work / "ansible-home"),
            "ANSIBLE_LOCAL_TEMP": str(self.work / "ansible-local"),
            "ANSIBLE_REMOTE_TEMP": str(self.work / "ansible-remote"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_RETRY_FILES_ENABLED": "0",
            # No ssh master left behind to outlive the test's sshd.
            "ANSIBLE_SSH_ARGS": "-o ControlMaster=no -o ControlPersist=no",
        }
        environment.pop("KOVA_ROOT", None)
        completed = subprocess.run(
            ["ansible-playbook", "-i", str(self.write_inventory()), str(PLAYBOOKS / playbook), *options],
            cwd=self.work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, timeout=240,
        )
        results = {path.name: json.loads(path.read_text()) for path in results_folder.glob("*")}
        return PlayRun(completed.returncode, completed.stdout, results)

    def stop_daemons(self) -> None:
        for host in self.hosts:
            stop_sandbox_daemons(host.root)


@pytest.fixture
def fleet(tmp_path: Path, installed_tree: InstalledTree, collections_path: Path):
    fleet = Fleet(tmp_path, installed_tree, collections_path)
    yield fleet
    fleet.stop_daemons()
