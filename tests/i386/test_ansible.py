# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The collection, built and installed offline as a user would, run by Debian's
ansible-core on localhost against a sandbox: the first run changes the settings
through the installed binding and library, the second finds nothing to do."""

from __future__ import annotations

import json
import os
import re
import subprocess
from pathlib import Path
from typing import Any

from conftest import REPOSITORY

PLAYBOOK = Path(__file__).resolve().parent / "site.yml"
COLLECTION_SOURCE = REPOSITORY / "ansible"


def install_collection(work: Path) -> Path:
    built = work / "built"
    subprocess.run(["ansible-galaxy", "collection", "build", str(COLLECTION_SOURCE), "--output-path", str(built)],
                   check=True, capture_output=True, timeout=120)
    installed = work / "collections"
    tarballs = sorted(built.glob("kova-afp-*.tar.gz"))
    assert len(tarballs) == 1, tarballs
    subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p", str(installed), str(tarballs[0])],
                   check=True, capture_output=True, timeout=120)
    return installed


def play(work: Path, collections: Path, root: Path, run: int) -> dict[str, Any]:
    result_file = work / f"result-{run}.json"
    environment = {
        **os.environ,
        "ANSIBLE_COLLECTIONS_PATH": str(collections),
        "ANSIBLE_HOME": str(work / "ansible-home"),
        "ANSIBLE_LOCAL_TEMP": str(work / "ansible-local"),
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
    }
    done = subprocess.run(
        ["ansible-playbook", "-i", "localhost,", "-c", "local", "-e", "ansible_python_interpreter=/usr/bin/python3",
         "-e", f"kova_root={root}", "-e", f"result_file={result_file}", str(PLAYBOOK)],
        cwd=work, env=environment, capture_output=True, text=True, timeout=240, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    result: dict[str, Any] = json.loads(result_file.read_text())
    return result


def test_the_module_sets_the_declared_settings_once(sandbox: Path, tmp_path: Path) -> None:
    collections = install_collection(tmp_path)

    first = play(tmp_path, collections, sandbox, 1)
    assert first["changed"] is True
    assert sorted(first["changes"]) == ["quick_disconnect", "time_machine_share", "zone"]
    assert first["settings"]["quick_disconnect"] is True
    assert first["settings"]["appletalk"]["server_zone"] == "Sales"
    assert first["settings"]["time_machine"] == {"share": "TimeMachine"}
    assert re.search(r"^disconnect time\s*=\s*0$", (sandbox / "etc/afp.conf").read_text(), re.MULTILINE)
    assert "@Sales " in (sandbox / "usr/kova/etc/afpd.conf").read_text()
    assert "afp_share=TimeMachine\n" in (sandbox / "etc/kova/timemachine.conf").read_text()

    second = play(tmp_path, collections, sandbox, 2)
    assert (second["changed"], second["changes"]) == (False, [])
    assert second["settings"] == first["settings"]
