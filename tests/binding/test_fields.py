# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The table of the settings document's fields against every place of the binding that
spells the document: its TypedDicts and their words in the docstrings, the planner's steps
and files, and a document read from the sandbox."""

from __future__ import annotations

import types
import typing
from dataclasses import replace
from pathlib import Path
from typing import Any

import pytest

import kovaafp
from kovaafp import _plan
from kovaafp._rules import rule_of
from test_plan import HEALS, SINGLE_STEPS

FIELDS = kovaafp.settings_fields()
CHANGEABLE = [field for field in FIELDS if field.changeable]
# The table's types as the documents' annotations spell them.
DOCUMENT_TYPES = {bool: "bool", int: "int", str: "text", str | None: "text|none", bool | None: "bool|none",
                  list[kovaafp.ZoneDocument]: "zones"}
DOCUMENT_TYPE_NAMES = ("SettingsDocument", "AppleTalkDocument", "ZoneDocument", "TimeMachineDocument",
                       "BonjourDocument", "DaemonsDocument", "DesiredDocument", "DesiredAppleTalkDocument",
                       "DesiredTimeMachineDocument", "DesiredBonjourDocument")
DESIRED_TYPES = {bool: "bool", str | bytes: "text", str | bytes | None: "text|none"}


def flattened_hints(typed_dict: type, prefix: str = "") -> dict[str, Any]:
    """The leaves of a nested TypedDict by dotted path, in its order: a list stays a leaf."""
    leaves: dict[str, Any] = {}
    for name, hint in typing.get_type_hints(typed_dict).items():
        if typing.is_typeddict(hint):
            leaves.update(flattened_hints(hint, f"{prefix}{name}."))
        else:
            leaves[f"{prefix}{name}"] = hint
    return leaves


def flattened_values(value: Any, prefix: str = "") -> dict[str, Any]:
    """The leaves of a nested dict by dotted path, in its order."""
    leaves: dict[str, Any] = {}
    for name, leaf in value.items():
        if isinstance(leaf, dict):
            leaves.update(flattened_values(leaf, f"{prefix}{name}."))
        else:
            leaves[f"{prefix}{name}"] = leaf
    return leaves


def spelled_shape(text: str) -> Any:
    """A document's shape as a docstring writes it ({"enabled": bool, ...}), as Python values;
    a nested document type stays its name."""
    names: dict[str, Any] = {"bool": bool, "int": int, "str": str, "bytes": bytes, "None": None, "list": list}
    names.update((name, name) for name in DOCUMENT_TYPE_NAMES)
    return eval(text, {"__builtins__": {}}, names)


# The table's types as the TypedDicts are to spell them, for the line a failure asks for.
SPELLED_DOCUMENT_TYPES = {"bool": "bool", "int": "int", "text": "str", "text|none": "str | None",
                          "bool|none": "bool | None", "zones": "list[ZoneDocument]"}
SPELLED_DESIRED_TYPES = {"bool": "bool", "text": "str | bytes", "text|none": "str | bytes | None"}


def lines_to_write(document: type, fields: list[kovaafp.SettingsField], spelled: dict[str, str]) -> list[str]:
    """For each field of the table that the TypedDicts lack, the line to write and where.

    mypy needs the TypedDicts written out; this says what a new row asks of them."""
    sections = typing.get_type_hints(document)
    lines = []
    for field in fields:
        holder = sections.get(field.section) if field.section else document
        if holder is None:
            lines.append(f"{document.__name__}: {field.section}: a TypedDict of its own, holding "
                         f"{field.name}: {spelled[field.type]}")
        elif field.name not in typing.get_type_hints(holder):
            lines.append(f"{holder.__name__}: {field.name}: {spelled[field.type]}")
    return lines


def test_the_document_types_hold_the_fields_of_the_table_with_their_types() -> None:
    to_write = lines_to_write(kovaafp.SettingsDocument, list(FIELDS), SPELLED_DOCUMENT_TYPES)
    assert not to_write, f"write in python/kovaafp/_document.py: {to_write}"
    hints = flattened_hints(kovaafp.SettingsDocument)
    assert [(path, DOCUMENT_TYPES.get(hint, repr(hint))) for path, hint in hints.items()] == \
        [(field.path, field.type) for field in FIELDS]


def test_the_desired_document_types_hold_the_changeable_fields() -> None:
    to_write = lines_to_write(kovaafp.DesiredDocument, CHANGEABLE, SPELLED_DESIRED_TYPES)
    assert not to_write, f"write in python/kovaafp/_desired.py: {to_write}"
    hints = flattened_hints(kovaafp.DesiredDocument)
    assert [(path, DESIRED_TYPES.get(hint, repr(hint))) for path, hint in hints.items()] == \
        [(field.path, field.type) for field in CHANGEABLE]


# Rows the TypedDicts lack, each with the line its failure asks for: in a section they
# hold, in a section they do not, in the desired document.
ROWS_TO_WRITE = [
    (kovaafp.SettingsDocument, list(FIELDS), SPELLED_DOCUMENT_TYPES,
     replace(kovaafp.settings_field("appletalk.running"), path="appletalk.zone_count", type="int"),
     "AppleTalkDocument: zone_count: int"),
    (kovaafp.SettingsDocument, list(FIELDS), SPELLED_DOCUMENT_TYPES,
     replace(kovaafp.settings_field("time_machine.share"), path="host.name"),
     "SettingsDocument: host: a TypedDict of its own, holding name: str | None"),
    (kovaafp.DesiredDocument, CHANGEABLE, SPELLED_DESIRED_TYPES,
     replace(kovaafp.settings_field("appletalk.server_zone"), path="appletalk.host_name"),
     "DesiredAppleTalkDocument: host_name: str | bytes"),
]


@pytest.mark.parametrize(("document", "fields", "spelled", "row", "line"), ROWS_TO_WRITE)
def test_a_row_the_document_types_lack_is_told_as_the_line_to_write(
        document: type, fields: list[kovaafp.SettingsField], spelled: dict[str, str],
        row: kovaafp.SettingsField, line: str) -> None:
    assert lines_to_write(document, [*fields, row], spelled) == [line]


# A value of each type of the table that its value rules take.
SAMPLE_VALUES = {"bool": True, "int": 1, "text": "Sales", "text|none": None, "bool|none": True, "zones": []}


def desired_of(field: kovaafp.SettingsField, value: object) -> dict[str, Any]:
    return {field.section: {field.name: value}} if field.section else {field.name: value}


def test_the_planner_takes_exactly_the_changeable_fields() -> None:
    for field in FIELDS:
        desired = desired_of(field, SAMPLE_VALUES[field.type])
        if field.changeable:
            assert _plan.desired_values(desired) == {field.path: SAMPLE_VALUES[field.type]}
        else:
            with pytest.raises(kovaafp.RefusedValue, match="is not a setting that can be changed") as refused:
                _plan.desired_values(desired)
            # A section with nothing to change is refused as a whole.
            assert refused.value.field == (field.path if field.section in _plan._CHANGEABLE else field.section)


def test_settings_documents_docstring_spells_the_fields_of_the_table() -> None:
    doc = kovaafp.settings_document.__doc__ or ""
    shape = spelled_shape(doc[doc.index("{"):doc.index("}}") + 2])
    spelled = flattened_values(shape)
    assert list(spelled) == [field.path for field in FIELDS]
    zones = spelled.pop("appletalk.zones")
    assert zones == [typing.get_type_hints(kovaafp.ZoneDocument)]
    assert {path: DOCUMENT_TYPES[hint] for path, hint in spelled.items()} == \
        {field.path: field.type for field in FIELDS if field.type != "zones"}


def package_docstring_shapes() -> dict[str, Any]:
    """Each TypedDict the package's docstring spells ("Name {...}"), by name."""
    shapes: dict[str, Any] = {}
    name = ""
    text = ""
    for line in (kovaafp.__doc__ or "").splitlines():
        words = line.strip()
        head, _, rest = words.partition(" ")
        if head.endswith("Document") and rest.lstrip().startswith("{"):
            name, text = head, rest.lstrip()
        elif name:
            text += " " + words
        if name and text.count("{") == text.count("}"):
            shapes[name] = spelled_shape(text[:text.rindex("}") + 1])
            name = ""
    return shapes


def named_hints(typed_dict: type) -> dict[str, Any]:
    """The annotations of typed_dict, each nested document type by its name."""
    def named(hint: Any) -> Any:
        if typing.is_typeddict(hint):
            return hint.__name__
        if typing.get_origin(hint) is list:
            return types.GenericAlias(list, (named(typing.get_args(hint)[0]),))
        return hint
    return {key: named(hint) for key, hint in typing.get_type_hints(typed_dict).items()}


def test_the_package_docstring_spells_every_document_type_as_it_is() -> None:
    shapes = package_docstring_shapes()
    assert sorted(shapes) == sorted(DOCUMENT_TYPE_NAMES)
    assert shapes == {name: named_hints(getattr(kovaafp, name)) for name in shapes}


def test_a_value_rule_is_named_for_exactly_the_changeable_fields_and_agrees_on_the_type() -> None:
    for field in FIELDS:
        assert (field.rule is not None) is field.changeable, field
        if field.rule is not None:
            assert rule_of(field.rule, "type").limit == field.type.removesuffix("|none"), field


PLANS: list[tuple[kovaafp.SettingsDocument, kovaafp.DesiredDocument]] = \
    [(current, typing.cast(kovaafp.DesiredDocument, desired)) for current, desired, *_ in SINGLE_STEPS] + \
    [(current, {"appletalk": {"enabled": current["appletalk"]["enabled"], "server_zone": "Sales"}})
     for current, *_ in HEALS]


def test_the_writers_and_files_of_the_table_are_those_of_the_planners_steps() -> None:
    seen: dict[str, set[str]] = {}
    for current, desired in PLANS:
        for step in kovaafp.plan(desired, current).steps:
            for path in step.fields:
                seen.setdefault(path, set()).add(step.export)
            assert set(step.files) - {_plan.EVENT_LOG} <= set(kovaafp.settings_files()), step
    # The zone list's marks follow the server's zone: no step names them.
    seen["appletalk.zones"] = seen["appletalk.server_zone"]
    assert {field.path: seen.get(field.path, set()) for field in FIELDS} == \
        {field.path: set(field.writes) for field in FIELDS}
    assert set(seen) <= {field.path for field in FIELDS}


def test_a_document_read_from_the_sandbox_holds_the_fields_of_the_table(sandbox: Path) -> None:
    assert list(flattened_values(kovaafp.settings_document())) == [field.path for field in FIELDS]
    for path in kovaafp.settings_files():
        assert (sandbox / path.lstrip("/")).exists(), path


def test_the_table_is_json_for_the_page() -> None:
    rows = kovaafp.settings_fields_as_json()
    assert rows[FIELDS.index(kovaafp.settings_field("time_machine.share"))] == {
        "path": "time_machine.share", "type": "text|none", "changeable": True, "rule": "time_machine.share",
        "reads": "KOVAAFPTimeMachineGet", "writes": ["KOVAAFPTimeMachineSet", "KOVAAFPTimeMachineDel"],
        "files": ["/etc/kova/timemachine.conf"], "label": "Time Machine share"}
    with pytest.raises(KeyError, match="no field 'appletalk.interfaces'"):
        kovaafp.settings_field("appletalk.interfaces")
