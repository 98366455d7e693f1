# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The modules' options and returned settings against the table of the settings
document's fields, as the installed binding ships it: every changeable field has its
option of the right type, and the documented settings are the table's."""

from __future__ import annotations

import ast
import json
import subprocess
from pathlib import Path
from typing import Any

import pytest
import yaml

from conftest import COLLECTION_SOURCE, SYSTEM_PYTHON, InstalledTree

MODULES = COLLECTION_SOURCE / "plugins" / "modules"
# The option's type for each type of the table's changeable fields: raw, so that a list
# or a bool given for a text is refused rather than written as its text.
OPTION_TYPES = {"bool": "bool", "text": "raw", "text|none": "raw"}
# The type a module's RETURN gives each type of the table.
RETURN_TYPES = {"bool": "bool", "int": "int", "bool|none": "bool", "text": "str", "text|none": "str", "zones": "list"}


@pytest.fixture(scope="module")
def fields(installed_tree: InstalledTree) -> list[dict[str, Any]]:
    """The rows of the installed binding's table, as a managed host's module would read them."""
    completed = subprocess.run(
        [SYSTEM_PYTHON, "-c", "import json, kovaafp; print(json.dumps(kovaafp.settings_fields_as_json()))"],
        env=installed_tree.environment(), stdout=subprocess.PIPE, text=True, timeout=60, check=True)
    return json.loads(completed.stdout)


def module_constants(name: str) -> dict[str, Any]:
    """The module's top-level constants made of literals and dict(...) calls; a name from
    elsewhere (kova_afp.ROOT_ARGUMENT) stays its dotted name."""
    tree = ast.parse((MODULES / name).read_text(encoding="utf-8"))
    constants: dict[str, Any] = {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
            try:
                constants[node.targets[0].id] = literal(node.value)
            except ValueError:
                continue  # an expression computed at run time
    return constants


def literal(node: ast.expr) -> Any:
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "dict":
        return {keyword.arg: literal(keyword.value) for keyword in node.keywords}
    if isinstance(node, ast.Attribute):
        return ast.unparse(node)
    return ast.literal_eval(node)


def test_each_changeable_field_has_an_option_of_its_type(fields: list[dict[str, Any]]) -> None:
    settings = module_constants("afp_settings.py")
    field_of_option = dict(settings["OPTION_FIELDS"])
    changeable = [row for row in fields if row["changeable"]]
    assert list(field_of_option.values()) == [row["path"] for row in changeable]
    assert [settings["ARGUMENT_SPEC"][option]["type"] for option in field_of_option] == \
        [OPTION_TYPES[row["type"]] for row in changeable]
    read_only = {row["path"] for row in fields if not row["changeable"]}
    assert {healed[1] for healed in settings["HEALED_FIELDS"]} <= read_only


def returned_settings(name: str) -> dict[str, Any]:
    return yaml.safe_load(module_constants(name)["RETURN"])["settings"]["contains"]


def test_afp_info_documents_the_fields_of_the_table_with_their_types(fields: list[dict[str, Any]]) -> None:
    documented = []
    for name, entry in returned_settings("afp_info.py").items():
        if "contains" in entry:
            documented += [(f"{name}.{field}", leaf["type"]) for field, leaf in entry["contains"].items()]
        else:
            documented.append((name, entry["type"]))
    assert documented == [(row["path"], RETURN_TYPES[row["type"]]) for row in fields]


def test_afp_settings_samples_the_fields_of_the_table(fields: list[dict[str, Any]]) -> None:
    sampled = []
    for name, entry in returned_settings("afp_settings.py").items():
        sampled += [f"{name}.{field}" for field in entry["sample"]] if entry["type"] == "dict" else [name]
    assert sampled == [row["path"] for row in fields]
