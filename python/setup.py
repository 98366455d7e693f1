# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Builds the package with the project's tables of data/ copied in and its version recorded
(see pyproject.toml)."""

import importlib.util
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
# Each table and the package whose modules read it: the last-error words, the
# value rules, the settings document's fields and the event codes; the HTTP status of a failed call.
TABLES = (
    (DATA / "last_errors.tsv", "kovaafp"),
    (DATA / "value_rules.tsv", "kovaafp"),
    (DATA / "settings_fields.tsv", "kovaafp"),
    (DATA / "event_codes.tsv", "kovaafp"),
    (DATA / "http_status.tsv", "kovaafp_helper"),
)
INSTALL_RECORD = HERE / "kovaafp" / "_install_record.py"


def project_version() -> str:
    """The version in the repository's CMakeLists.txt, read as the source tree's package reads it."""
    module_spec = importlib.util.spec_from_file_location("kovaafp_source_install_record", INSTALL_RECORD)
    assert module_spec is not None and module_spec.loader is not None
    record = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(record)
    if record.VERSION == record._UNKNOWN_VERSION:
        raise FileNotFoundError(f"{HERE.parent / 'CMakeLists.txt'}: build from a checkout of the repository")
    return str(record.VERSION)


class BuildWithTables(build_py):
    """build_py, plus the tables of the repository's data/ and an install record into the built packages."""

    def run(self) -> None:
        super().run()
        for table, owner in TABLES:
            if not table.is_file():
                raise FileNotFoundError(f"{table}: build from a checkout of the repository")
            self.copy_file(str(table), str(Path(self.build_lib) / owner / table.name))
        package = Path(self.build_lib) / "kovaafp"
        # No library file is known here: the built package asks the dynamic loader.
        # REUSE-IgnoreStart: the written file's own notice, not this file's.
        (package / INSTALL_RECORD.name).write_text(
            "# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers\n"
            "# SPDX-License-Identifier: LGPL-2.1-or-later\n\n"
            '"""What this copy of the package knows of its install; written by setup.py."""\n\n'
            "LIBRARY: str | None = None\n"
            f"VERSION: str = {project_version()!r}\n",
            encoding="utf-8",
        )
        # REUSE-IgnoreEnd


setup(version=project_version(), cmdclass={"build_py": BuildWithTables})
