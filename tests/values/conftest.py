# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Fixtures of the cross-surface tests: the command and the binding of the build tree
(KOVAAFP_BUILD_DIR), the web back end in process, and the Ansible collection's fleet
of sandbox hosts, whose fixtures are those of ansible/tests."""

from __future__ import annotations

import importlib.util
import os
import sys
from pathlib import Path
from types import ModuleType

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KOVAAFP_BUILD_DIR", REPOSITORY / "build")).resolve()
COMMAND = BUILD / "bin" / "kovaafp"

# The binding loads the build tree's library at its first call; KOVA_ROOT is set per sandbox.
os.environ["KOVAAFP_LIBRARY"] = str(BUILD / "lib" / "libkovaafp.so.7")
os.environ.pop("KOVA_ROOT", None)
sys.path.insert(0, str(REPOSITORY / "python"))


def _ansible_fixtures() -> ModuleType:
    # Loaded under a name of its own: "conftest" is this module's.
    path = REPOSITORY / "ansible" / "tests" / "conftest.py"
    module_spec = importlib.util.spec_from_file_location("ansible_tests_conftest", path)
    assert module_spec is not None and module_spec.loader is not None
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[module_spec.name] = module
    module_spec.loader.exec_module(module)
    return module


ansible_fixtures = _ansible_fixtures()
installed_tree = ansible_fixtures.installed_tree
collections_path = ansible_fixtures.collections_path
daemons_reaped_here = ansible_fixtures.daemons_reaped_here
fleet = ansible_fixtures.fleet
