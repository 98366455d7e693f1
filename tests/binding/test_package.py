# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The package as a Python user meets it: its version and its help()."""

from __future__ import annotations

import os
import pydoc

import pytest

import kovaafp

DOCUMENT_TYPES = ["SettingsDocument", "AppleTalkDocument", "ZoneDocument", "TimeMachineDocument", "BonjourDocument"]


def test_the_version_is_the_projects() -> None:
    project_version = os.environ.get("KOVAAFP_PROJECT_VERSION")
    if not project_version:
        pytest.skip("KOVAAFP_PROJECT_VERSION does not name the project's version (ctest sets it)")
    assert kovaafp.__version__ == project_version


def test_help_reads_as_a_reference_of_the_package() -> None:
    text = pydoc.plain(pydoc.render_doc(kovaafp))
    description = text.split("\nPACKAGE CONTENTS\n")[0]
    functions = "\n" + text.split("\nFUNCTIONS\n")[1]

    assert "inherited from builtins.dict" not in text
    assert [name for name in DOCUMENT_TYPES if name not in description] == []
    assert [name for name in kovaafp.__all__ if callable(getattr(kovaafp, name)) and name not in text] == []
    assert [name for name in kovaafp.__all__ if name[0].islower() and f"\n    {name}(" not in functions] == []
    assert f"\nVERSION\n    {kovaafp.__version__}\n" in text


def test_the_document_types_stay_importable() -> None:
    assert [name for name in DOCUMENT_TYPES if not isinstance(getattr(kovaafp, name, None), type)] == []
