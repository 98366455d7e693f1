# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The binding's ctypes prototypes against the C headers, as clang parses them.

A changed header that the binding does not follow fails here, not as a crash
or a silently wrong call at run time.
"""

from __future__ import annotations

import ctypes
import json
import shutil
import subprocess
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import pytest

from kovaafp import _library

REPOSITORY = Path(__file__).resolve().parents[2]

# (header, the binding's table for it, whether the table holds every function of the header):
# the binding calls every export, but only a few platform functions.
HEADERS = [
    ("include/kovaafp.h", _library._AFP_PROTOTYPES, True),
    ("platform/kovacore.h", _library._CORE_PROTOTYPES, False),
    ("platform/kovasystemd.h", _library._SERVICE_MANAGER_PROTOTYPES, False),
]

# The C spelling of each ctypes type the binding uses, as clang prints it.
C_SPELLINGS: dict[Any, str] = {
    None: "void",
    ctypes.c_int: "int",
    ctypes.c_uint32: "uint32_t",
    ctypes.c_char_p: "const char *",
    ctypes.POINTER(ctypes.c_char): "char *",
    ctypes.POINTER(ctypes.c_int): "int *",
    _library.ZoneRecord: "KOVAAppleZone",
}


def c_spelling(ctype: Any) -> str:
    if ctype in C_SPELLINGS:
        return C_SPELLINGS[ctype]
    if isinstance(ctype, type) and issubclass(ctype, ctypes._Pointer):
        pointee = c_spelling(ctype._type_)
        return pointee + ("*" if pointee.endswith("*") else " *")
    if isinstance(ctype, type) and issubclass(ctype, ctypes.Array):
        return f"{c_spelling(ctype._type_)}[{ctype._length_}]"
    if ctype is ctypes.c_char:
        return "char"
    raise AssertionError(f"no C spelling known for {ctype!r}")


def declarations_of(header: str) -> Iterator[dict[str, Any]]:
    """The top-level declarations that clang's JSON AST places in header itself."""
    clang = shutil.which("clang")
    if clang is None:
        pytest.skip("clang is not installed (scripts/install-deps.sh installs it)")
    done = subprocess.run(
        [clang, "-x", "c", "-std=c11", "-Xclang", "-ast-dump=json", "-fsyntax-only", str(REPOSITORY / header)],
        capture_output=True, text=True, timeout=120, check=True,
    )
    current_file = ""
    for node in json.loads(done.stdout)["inner"]:
        location = node.get("loc", {})
        location = location.get("expansionLoc", location)
        current_file = location.get("file", current_file)
        if current_file == str(REPOSITORY / header):
            yield node


def header_prototypes(header: str) -> dict[str, tuple[str, list[str]]]:
    """Each function's result and argument types, e.g. ("int", ["const char *", "int"])."""
    prototypes = {}
    for node in declarations_of(header):
        if node["kind"] == "FunctionDecl":
            result = node["type"]["qualType"].split("(", 1)[0].strip()
            arguments = [part["type"]["qualType"] for part in node.get("inner", []) if part["kind"] == "ParmVarDecl"]
            prototypes[node["name"]] = (result, arguments)
    return prototypes


@pytest.mark.parametrize(("header", "table", "whole"), HEADERS, ids=[header for header, _, _ in HEADERS])
def test_every_prototype_matches_its_header(header: str, table: dict[str, tuple[Any, list[Any]]], whole: bool) -> None:
    declared = header_prototypes(header)
    assert declared, f"clang found no function in {header}"
    if whole:
        assert sorted(table) == sorted(declared)
    bound = {
        name: (c_spelling(result), [c_spelling(argument) for argument in arguments])
        for name, (result, arguments) in table.items()
    }
    # name: (the binding's prototype, the header's), for each that differs.
    differing = {name: (prototype, declared.get(name)) for name, prototype in bound.items() if prototype != declared.get(name)}
    assert differing == {}


def test_the_zone_record_matches_the_header() -> None:
    records = [
        node for node in declarations_of("include/kovaafp.h")
        if node["kind"] == "RecordDecl" and node.get("name") == "KOVAAppleZone" and node.get("completeDefinition")
    ]
    assert len(records) == 1
    fields = [(field["name"], field["type"]["qualType"]) for field in records[0]["inner"] if field["kind"] == "FieldDecl"]
    bound = [(field[0], c_spelling(field[1])) for field in _library.ZoneRecord._fields_]
    # clang names the record's own type "struct KOVAAppleZone *" inside its definition.
    assert bound == [(name, spelling.replace("struct KOVAAppleZone", "KOVAAppleZone")) for name, spelling in fields]
