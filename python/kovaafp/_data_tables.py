# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Where the package finds the project's tables of data/: its own copy once installed,
else the source tree's."""

from __future__ import annotations

import importlib
from pathlib import Path


def data_table_path(name: str, package: str = "kovaafp") -> Path | None:
    """The table name as package ships it (kovaafp_helper ships its own), else data/ of the source tree."""
    # The package's folder, not importlib.resources: that pulls in zipfile, tempfile and
    # shutil (1.5 MB resident in the helper) for packages that are always plain folders.
    package_file = importlib.import_module(package).__file__
    assert package_file is not None
    packaged = Path(package_file).parent / name
    if packaged.is_file():
        return packaged
    # python/<package>/ in the source tree: the tables are data/ of the repository.
    in_source_tree = Path(__file__).resolve().parent.parent.parent / "data" / name
    return in_source_tree if in_source_tree.is_file() else None


def data_table_rows(name: str, columns: int, package: str = "kovaafp") -> list[list[str]]:
    """The rows of the table name, each split at its tabs; '#' lines are comments."""
    path = data_table_path(name, package)
    if path is None:
        raise FileNotFoundError(f"{name} is neither in the {package} package nor in the source tree")
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        row = line.split("\t")
        if len(row) != columns:
            raise ValueError(f"{name}: not {columns} tab-separated columns in {line!r}")
        rows.append(row)
    return rows
