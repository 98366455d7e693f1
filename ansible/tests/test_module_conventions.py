# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The shipped modules against Ansible's module conventions, checked by the
validate-modules test of ansible-test (Debian's ansible-core), run offline on
the collection as installed from its tarball: documentation, examples and return
values parse, the documented options match each argument_spec, and each module
carries its licence header. A copy with one fault each shows that the check
looks at what it is given."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import SYSTEM_PYTHON

VALIDATE_MODULES = Path(
    "/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity/validate-modules/validate.py")
MODULES = ["plugins/modules/afp_settings.py", "plugins/modules/afp_info.py"]
# validate-modules' option that also loads each module's argument_spec and checks
# it against the documented options (argparse takes the option's unique prefix).
CHECK_ARGUMENTS = "--arg"

# (module, text in it, its replacement, the codes validate-modules reports for that module)
FAULTS = [
    ("plugins/modules/afp_info.py", "GNU General Public License v3.0+", "", {"missing-gplv3-license"}),
    ("plugins/modules/afp_info.py", "  root:\n    description:", "  base:\n    description:",
     {"undocumented-parameter", "parameter-type-not-in-doc", "nonexistent-parameter-documented"}),
    ("plugins/modules/afp_settings.py", "libkovaafp developers (@kovaafp)", "libkovaafp developers",
     {"invalid-documentation"}),
]


def validate(collections_path: Path) -> dict[str, list[dict[str, str]]]:
    """What validate-modules finds in each module of the collection: errors, warnings and traces."""
    if not VALIDATE_MODULES.is_file():
        pytest.fail(f"{VALIDATE_MODULES} is missing (Debian package ansible-core)")
    collection = collections_path / "ansible_collections/kova/afp"
    completed = subprocess.run(
        [SYSTEM_PYTHON, str(VALIDATE_MODULES), "--format", "json", "--collection", "ansible_collections/kova/afp",
         "--collection-version", "7.0.0", CHECK_ARGUMENTS, *MODULES],
        cwd=collection, env={**os.environ, "PYTHONPATH": str(collections_path)},
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300, check=False,
    )
    assert completed.stdout, completed.stderr
    # Modules without any finding are left out of the report.
    report = json.loads(completed.stdout)
    assert set(report) <= set(MODULES), report
    return {module: findings["errors"] + findings["warnings"] + findings["traces"]
            for module, findings in report.items()}


def test_modules_follow_the_module_conventions(collections_path: Path) -> None:
    assert validate(collections_path) == {}


@pytest.mark.parametrize(("module", "text", "replacement", "codes"), FAULTS)
def test_a_fault_in_a_module_is_reported(collections_path: Path, tmp_path: Path, module: str, text: str,
                                         replacement: str, codes: set[str]) -> None:
    copy = tmp_path / "collections"
    shutil.copytree(collections_path, copy)
    path = copy / "ansible_collections/kova/afp" / module
    source = path.read_text()
    assert text in source
    path.write_text(source.replace(text, replacement, 1))

    findings = validate(copy)
    assert set(findings) == {module}, findings
    assert {finding["code"] for finding in findings[module]} == codes, findings
