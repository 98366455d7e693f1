"""The shipped modules against Ansible's module conventions, checked by the
validate-modules test of ansible-test (Debian's ansible-core), run offline on
the collection as installed from its tarball: documentation, examples and return
values parse, and the documented options match each argument_spec."""

from __future__ import annotations

import json
import os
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


def test_modules_follow_the_module_conventions(collections_path: Path) -> None:
    if not VALIDATE_MODULES.is_file():
        pytest.fail(f"{VALIDATE_MODULES} is missing (Debian package ansible-core)")
    collection = collections_path / "ansible_collections/kova/afp"
    completed = subprocess.run(
        [SYSTEM_PYTHON, str(VALIDATE_MODULES), "--format", "json", "--collection", "ansible_collections/kova/afp",
         "--collection-version", "7.0.0", CHECK_ARGUMENTS, *MODULES],
        cwd=collection, env={**os.environ, "PYTHONPATH": str(collections_path)},
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False,
    )
    assert completed.stdout, completed.stderr
    report = json.loads(completed.stdout)
    assert sorted(report) == sorted(MODULES), report
    problems = {
        module: findings["errors"] + findings["warnings"] + findings["traces"]
        for module, findings in report.items()
    }
    assert problems == {module: [] for module in MODULES}
