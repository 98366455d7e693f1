# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Where the package finds the project's tables of data/: its own copy once installed,
else the source tree's."""

from __future__ import annotations

import importlib
import os


def data_table_path(name: str, package: str = "kovaafp") -> str | None:
    """The table name as package ships it (kovaafp_helper ships its own), else data/ of the source tree."""
    # The package's folder, not importlib.resources: that pulls in zipfile, tempfile and
    # shutil (1.5 MB resident in the helper) for packages that are always plain folders.
    package_file = importlib.import_module(package).__file__
    assert package_file is not None
    packaged = os.path.join(os.path.dirname(package_file), name)
    if os.path.isfile(packaged):
        return packaged
    # python/<package>/ in the source tree: the tables are data/ of the repository.
    source_tree = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    in_source_tree = os.path.join(source_tree, "data", name)
    return in_source_tree if os.path.isfile(in_source_tree) else None


def data_table_rows(name: str, columns: int, package: str = "kovaafp") -> list[list[str]]:
    """The rows of the table name, each split at its tabs; '#' lines are comments."""
    path = data_table_path(name, package)
    if path is None:
        raise FileNotFoundError(f"{name} is neither in the {package} package nor in the source tree")
    rows = []
    with open(path, encoding="utf-8") as table:
        text = table.read()
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        row = line.split("\t")
        if len(row) != columns:
            raise ValueError(f"{name}: not {columns} tab-separated columns in {line!r}")
        rows.append(row)
    return rows
