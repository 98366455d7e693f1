# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The hostile values of hostile_values.json through all four surfaces: the command, the
binding, the web API and the Ansible collection each refuse every case before any call,
with the same words, and no file of the sandbox changes. Then a share stored longer than
the exports compare (by another program) is removed through each of them."""

from __future__ import annotations

import asyncio
import json
import os
import shutil
import socket
import subprocess
import threading
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import pytest
from conftest import COMMAND, REPOSITORY

import kovaafp
from fastapi.testclient import TestClient
from kovaafp_helper.listening_socket import bound_socket
from kovaafp_helper.peer_credentials import Admission
from kovaafp_helper.server import HelperServer
from kovaafp_web.app import create_app

PRISTINE_SANDBOX = REPOSITORY / "examples" / "sandbox"
CASES_FILE = Path(__file__).resolve().parent / "hostile_values.json"
SURFACES = ("command", "binding", "web", "ansible")
TOKEN = "hostile-values-token"
TIME_MACHINE_STORE = "etc/kova/timemachine.conf"
SHORT_HOST_NAME = socket.gethostname().split(".")[0]


@dataclass(frozen=True)
class Case:
    name: str
    field: str
    value: Any
    words: str
    surfaces: tuple[str, ...]
    sandbox: str | None


def load_cases() -> list[Case]:
    cases = json.loads(CASES_FILE.read_text(encoding="utf-8"))["cases"]
    return [
        Case(case["name"], case["field"], value_of(case["value"]), case["words"],
             tuple(case.get("surfaces", SURFACES)), case.get("sandbox"))
        for case in cases
    ]


def value_of(written: Any) -> Any:
    if isinstance(written, dict):
        return written["repeat"] * written["times"]
    return written


CASES = load_cases()
# One surface's way in for each field: the command's words, the binding's call, the web
# API's route and body field, the module's option.
COMMAND_WORDS = {"appletalk.server_zone": ["zone", "set"], "time_machine.share": ["timemachine", "set"]}
BINDING_CALLS: dict[str, Callable[[Any], object]] = {
    "appletalk.server_zone": lambda value: kovaafp.set_server_zone(value),
    "time_machine.share": lambda value: kovaafp.set_time_machine_share(value),
}
WEB_ROUTES = {"appletalk.server_zone": ("afp/server-zone", "zone"), "time_machine.share": ("afp/time-machine", "share")}
MODULE_OPTIONS = {"appletalk.server_zone": "zone", "time_machine.share": "time_machine_share"}


def make_sandbox(root: Path, kind: str | None) -> Path:
    shutil.copytree(PRISTINE_SANDBOX, root, symlinks=True)
    without_lock_files(root)
    if kind == "long_server_line":
        give_long_server_line(root)
    return root


def without_lock_files(root: Path) -> None:
    """A read that takes a lock then makes its lock file, which every_file shows."""
    shutil.rmtree(root / "run")


def give_long_server_line(root: Path) -> None:
    # Options that leave room for the short host name and ":AFPServer@" but no zone of 5.
    rest = "-nouservol -o" + "o" * (2047 - len(f"{SHORT_HOST_NAME}:AFPServer@Sale ") - len("-nouservol -o\n")) + "\n"
    (root / "usr/kova/etc/afpd.conf").write_text(f"old {rest}")


def every_file(root: Path) -> dict[str, bytes]:
    """Every file of the sandbox, run/ (locks and pid files) included: a refusal reads nothing
    that takes a lock and starts nothing."""
    return {str(path.relative_to(root)): path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}


@pytest.fixture
def web_client(tmp_path_factory: pytest.TempPathFactory) -> Iterator[TestClient]:
    """The web API over a kovaafp-helper of this process, on an event loop of its own: its
    calls see the sandbox that in_sandbox names, as the binding's do."""
    socket_path = tmp_path_factory.mktemp("helper") / "helper.sock"
    listener = bound_socket(str(socket_path), None)
    loop = asyncio.new_event_loop()
    stop = asyncio.Event()
    helper = HelperServer(Admission.for_names("kovaafp-web", "kovaafp"))
    serving = threading.Thread(target=loop.run_until_complete, args=(helper.serve(listener, stop),))
    serving.start()
    try:
        with TestClient(create_app(TOKEN, ["testserver"], str(socket_path)),
                        headers={"Authorization": f"Bearer {TOKEN}"}) as client:
            yield client
    finally:
        loop.call_soon_threadsafe(stop.set)
        serving.join(timeout=10)
        listener.close()
        loop.close()


@pytest.fixture
def in_sandbox(monkeypatch: pytest.MonkeyPatch) -> Callable[[Path], None]:
    return lambda root: monkeypatch.setenv("KOVA_ROOT", str(root))


def refused_by_command(case: Case, root: Path) -> str:
    completed = subprocess.run([str(COMMAND), "--root", str(root), *COMMAND_WORDS[case.field], case.value],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert completed.returncode == 2, completed
    return completed.stderr


def refused_by_binding(case: Case, root: Path) -> str:
    with pytest.raises(kovaafp.Refusal) as refused:
        BINDING_CALLS[case.field](case.value)
    assert refused.value.field == case.field
    expected_kind = kovaafp.RefusedValue if isinstance(case.value, str) else kovaafp.RefusedType
    assert isinstance(refused.value, expected_kind)
    return refused.value.reason


def refused_by_web(case: Case, client: TestClient) -> str:
    route, body_field = WEB_ROUTES[case.field]
    answer = client.put(f"/api/v1/{route}", json={body_field: case.value})
    assert answer.status_code == 422, answer.text
    (detail,) = answer.json()["detail"]
    assert detail["loc"] == ["body", body_field]
    return str(detail["msg"])


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_command_the_binding_and_the_web_api_refuse_with_the_same_words(
    case: Case, tmp_path: Path, in_sandbox: Callable[[Path], None], web_client: TestClient
) -> None:
    for surface in ("command", "binding", "web"):
        if surface not in case.surfaces:
            continue
        root = make_sandbox(tmp_path / surface, case.sandbox)
        in_sandbox(root)
        before = every_file(root)
        if surface == "command":
            said = refused_by_command(case, root)
        elif surface == "binding":
            said = refused_by_binding(case, root)
        else:
            said = refused_by_web(case, web_client)
        assert case.words in said, (surface, said)
        assert every_file(root) == before, surface


def test_the_ansible_module_refuses_with_the_same_words(fleet: Any) -> None:
    hosts = {}
    for number, case in enumerate(CASES):
        if "ansible" not in case.surfaces:
            continue
        host = fleet.add_host(f"hostile{number:02d}", **{f"want_{MODULE_OPTIONS[case.field]}": case.value})
        without_lock_files(host.root)
        if case.sandbox == "long_server_line":
            give_long_server_line(host.root)
        hosts[host.name] = (case, host, every_file(host.root))

    run = fleet.play("settings.yml")
    assert run.failed_hosts() == set(hosts), run.output
    for name, (case, host, before) in hosts.items():
        result = run.results[name]
        option = MODULE_OPTIONS[case.field]
        assert result["msg"].startswith(f"{option}: "), (case.name, result["msg"])
        assert case.words in result["msg"], (case.name, result["msg"])
        assert every_file(host.root) == before, case.name


# Stored by another program: 10,000 bytes, longer than the 491 that Set and Del compare.
LONG_SHARE = "L" * 10_000


def store_share_directly(root: Path) -> None:
    store = root / TIME_MACHINE_STORE
    kept = [line for line in store.read_text().splitlines() if not line.startswith(("afp_enabled=", "afp_share="))]
    store.write_text("\n".join([*kept, "afp_enabled=yes", f"afp_share={LONG_SHARE}"]) + "\n")


def stored_time_machine(root: Path) -> list[str]:
    return [line for line in (root / TIME_MACHINE_STORE).read_text().splitlines() if line.startswith("afp_")]


def test_a_long_stored_share_is_removed_through_the_command_the_binding_and_the_web_api(
    tmp_path: Path, in_sandbox: Callable[[Path], None], web_client: TestClient
) -> None:
    for surface in ("command", "binding", "web"):
        root = make_sandbox(tmp_path / surface, None)
        store_share_directly(root)
        in_sandbox(root)
        assert kovaafp.time_machine_share() == LONG_SHARE, surface
        if surface == "command":
            shown = subprocess.run([str(COMMAND), "--root", str(root), "timemachine", "get"],
                                   stdout=subprocess.PIPE, text=True, check=True).stdout
            assert shown == LONG_SHARE + "\n"
            subprocess.run([str(COMMAND), "--root", str(root), "timemachine", "del", shown.rstrip("\n")],
                           stderr=subprocess.PIPE, text=True, check=True)
        elif surface == "binding":
            assert kovaafp.delete_time_machine_share(kovaafp.time_machine_share() or "") is True
        else:
            assert web_client.get("/api/v1/afp").json()["time_machine"]["share"] == LONG_SHARE
            answer = web_client.put("/api/v1/afp/time-machine", json={"share": None})
            assert answer.status_code == 200, answer.text
            assert answer.json()["time_machine"]["share"] is None
        assert kovaafp.time_machine_share() is None, surface
        assert stored_time_machine(root) == ["afp_enabled=no"], surface


def test_a_long_stored_share_is_removed_or_replaced_through_ansible(fleet: Any) -> None:
    removed = fleet.add_host("removed", want_time_machine_share="")
    replaced = fleet.add_host("replaced", want_time_machine_share="TimeMachine")
    for host in (removed, replaced):
        store_share_directly(host.root)

    run = fleet.play("settings.yml")
    assert run.failed_hosts() == set(), run.output
    assert run.changed_hosts() == {"removed", "replaced"}
    assert stored_time_machine(removed.root) == ["afp_enabled=no"]
    assert stored_time_machine(replaced.root) == ["afp_enabled=yes", "afp_share=TimeMachine"]
    assert run.results["removed"]["settings"]["time_machine"]["share"] is None
