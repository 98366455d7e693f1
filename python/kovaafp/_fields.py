# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The fields of the settings document, from the project's one table of them.

The planner's changeable fields, the watch's files and what the web page and
the Ansible collection show are made from this table, or checked against it.
"""

from __future__ import annotations

import functools
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ._data_tables import data_table_rows
from ._sandbox import sandbox_folder

if TYPE_CHECKING:
    from pathlib import Path

TABLE_NAME = "settings_fields.tsv"
_COLUMNS = 8
_NONE = "-"


@dataclass(frozen=True)
class SettingsField:
    """One row of the table: a field of the settings document and where it comes from.

    path: the dotted path, e.g. "appletalk.server_zone".
    type: "bool", "int", "text", "text|none", "bool|none" or "zones".
    changeable: whether a desired document (plan()) may hold it.
    rule: the field of value_rules.tsv that a value to set meets, or None.
    reads: the export that reads it (the platform function where no export does).
    writes: the exports whose steps change it.
    files: the files it lives in, as the library names them (empty for a process's state).
    label: its name for a person.
    """

    path: str
    type: str
    changeable: bool
    rule: str | None
    reads: str
    writes: tuple[str, ...]
    files: tuple[str, ...]
    label: str

    @property
    def section(self) -> str:
        """The part of the document that holds it ("appletalk"), "" for a field at the top."""
        return self.path.rpartition(".")[0]

    @property
    def name(self) -> str:
        """Its key in its section ("server_zone")."""
        return self.path.rpartition(".")[2]

    def as_json(self) -> dict[str, Any]:
        return {
            "path": self.path,
            "type": self.type,
            "changeable": self.changeable,
            "rule": self.rule,
            "reads": self.reads,
            "writes": list(self.writes),
            "files": list(self.files),
            "label": self.label,
        }


def _words(column: str) -> tuple[str, ...]:
    return () if column == _NONE else tuple(column.split(" "))


@functools.cache
def settings_fields() -> tuple[SettingsField, ...]:
    """Every field of the settings document, in the order the document holds them."""
    fields = []
    for path, type_, changes, rule, reads, writes, files, label in data_table_rows(TABLE_NAME, _COLUMNS):
        if changes not in ("yes", "no"):
            raise ValueError(f"{TABLE_NAME}: {path} changes {changes!r}, not yes or no")
        fields.append(
            SettingsField(
                path=path,
                type=type_,
                changeable=changes == "yes",
                rule=None if rule == _NONE else rule,
                reads=reads,
                writes=_words(writes),
                files=_words(files),
                label=label,
            )
        )
    return tuple(fields)


def settings_field(path: str) -> SettingsField:
    """The row of the field at path; KeyError when the table has none."""
    for field in settings_fields():
        if field.path == path:
            return field
    raise KeyError(f"{TABLE_NAME} has no field {path!r}")


def changeable_fields() -> dict[str, tuple[str, ...] | None]:
    """The fields a desired document may hold, by section; None for a field at the top."""
    by_section: dict[str, tuple[str, ...] | None] = {}
    for field in settings_fields():
        if not field.changeable:
            continue
        if not field.section:
            by_section[field.name] = None
        else:
            by_section[field.section] = (*(by_section.get(field.section) or ()), field.name)
    return by_section


def settings_files() -> tuple[str, ...]:
    """The files the settings document is read from, each once, in the table's order."""
    return tuple(dict.fromkeys(file for field in settings_fields() for file in field.files))


def settings_file_paths() -> list[Path]:
    """settings_files() as paths, under the sandbox root when there is one (what a watch looks at)."""
    from pathlib import Path  # kept out of the modules the helper imports

    return [Path(file) for file in settings_file_locations()]


def settings_file_locations() -> list[str]:
    """settings_file_paths() as strings."""
    root = sandbox_folder()
    if root is None:
        return list(settings_files())
    return [os.path.join(root, file.lstrip("/")) for file in settings_files()]


def settings_fields_as_json() -> list[dict[str, Any]]:
    """The table as JSON values, for the page."""
    return [field.as_json() for field in settings_fields()]
