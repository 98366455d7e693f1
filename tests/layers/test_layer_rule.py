# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The layer rule holds in the tree, and its scan finds what breaks it in a small tree of its own."""

from __future__ import annotations

from pathlib import Path

import pytest

import layer_rule

REPOSITORY = Path(__file__).resolve().parents[2]


def write_tree(root: Path, files: dict[str, str]) -> None:
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)


def test_the_tree_keeps_the_layer_rule() -> None:
    found = layer_rule.breaches(REPOSITORY)
    assert not found, "\n".join(found) + "\n\n" + layer_rule.FIX_HINT


def test_the_architecture_page_lists_what_the_tables_allow() -> None:
    found = layer_rule.documentation_drift(REPOSITORY)
    assert not found, "\n".join(found) + "\n\n" + layer_rule.FIX_HINT


ALLOWED_CALLS = {"tools/report.cpp": (frozenset({"KORECErrGet"}), "reads the last error")}
ALLOWED_OPENS = {"python/kovaafp/_reader.py": "a file of its own"}

# (a file above the library, its text, what the scan must say of it) against the two tables above
BREACHES = [
    ("tools/peek.cpp", "int peek() {\n    return KORENetGetInterfaceInfo(0, 0, 0);\n}\n",
     "tools/peek.cpp:2: uses the platform's KORENetGetInterfaceInfo, "
     "which the table does not allow this file"),
    ("tools/report.cpp", "int f() { KORECErrGet(); return KORECFileSetLine(0, 0, 0, 0); }\n",
     "tools/report.cpp:1: uses the platform's KORECFileSetLine, which the table does not allow this file"),
    ("tools/peek.cpp", "KORENetInterfaceInfo records[4];\n",
     "tools/peek.cpp:1: uses the platform's KORENetInterfaceInfo, which the table does not allow this file"),
    ("python/kovaafp_web/peek.py", "def peek(lib):\n    return lib.core.KORECFileGetLine(b'x')\n",
     "python/kovaafp_web/peek.py:2: uses the platform's KORECFileGetLine, "
     "which the table does not allow this file"),
    ("python/kovaafp/_lookup.py", 'PROTOTYPES = {\n    "KOVALogSet1": None,\n}\n',
     "python/kovaafp/_lookup.py:2: uses the platform's KOVALogSet1, which the table does not allow this file"),
    ("tools/peek.cpp", 'void *peek() {\n    return dlsym(RTLD_DEFAULT, "KORECDevProcessRuns");\n}\n',
     "tools/peek.cpp:2: uses the platform's KORECDevProcessRuns, which the table does not allow this file"),
    ("python/kovaafp_web/peek.py", 'def peek():\n    return open("/etc/afp.conf").read()\n',
     "python/kovaafp_web/peek.py:2: opens a file itself (open), which the table does not allow this file"),
    ("python/kovaafp_web/peek.py", 'from pathlib import Path\nTEXT = Path("/etc/afp.conf").read_text()\n',
     "python/kovaafp_web/peek.py:2: opens a file itself (read_text), which the table does not allow this file"),
    ("tools/peek.cpp", 'void peek() {\n    std::FILE *f = std::fopen("/etc/afp.conf", "r");\n}\n',
     "tools/peek.cpp:2: opens a file itself (fopen), which the table does not allow this file"),
    ("tools/peek.cpp", 'std::ifstream in("/etc/afp.conf");\n',
     "tools/peek.cpp:1: opens a file itself (ifstream), which the table does not allow this file"),
    ("tools/peek.cpp", "int peek() { return ::open(path, O_RDONLY); }\n",
     "tools/peek.cpp:1: opens a file itself (open), which the table does not allow this file"),
]


@pytest.mark.parametrize(("path", "text", "said"), BREACHES, ids=[said.split(": ")[1] for *_, said in BREACHES])
def test_a_breach_is_named_by_file_line_and_symbol(tmp_path: Path, path: str, text: str, said: str) -> None:
    files = {"tools/report.cpp": "int f() { return KORECErrGet(); }\n",
             "python/kovaafp/_reader.py": "TEXT = open('mine').read()\n"}
    write_tree(tmp_path, {**files, path: text})
    assert layer_rule.breaches(tmp_path, ALLOWED_CALLS, ALLOWED_OPENS) == [said]


def test_a_row_the_file_no_longer_needs_is_named(tmp_path: Path) -> None:
    write_tree(tmp_path, {"tools/report.cpp": "int f() { return 0; }\n", "python/kovaafp/_reader.py": ""})
    assert layer_rule.breaches(tmp_path, ALLOWED_CALLS, ALLOWED_OPENS) == [
        "tools/report.cpp: the table allows it KORECErrGet, which it no longer uses",
        "python/kovaafp/_reader.py: the table allows it to open files, which it no longer does",
    ]


def test_words_and_the_platforms_side_are_not_breaches(tmp_path: Path) -> None:
    write_tree(tmp_path, {
        "tools/report.cpp": (
            "// KORECFileSetLine( would be the platform; fopen( too\n"
            "/* KOVALogSet1(0, 0, 0, 0, 0, 0, 0);\n   std::ifstream x; */\n"
            'const char *why = "KORECFileLock failed: open(\\"x\\")";\n'
            "const char *raw = R\"(KOVASDTimeMachineSet( \" open( )\";\n"
            "char quote = '\"'; int opened = reopen_count;\n"
            "int f() { return KORECErrGet(); }\n"),
        "python/kovaafp/_reader.py": (
            '"""Reads what KORECFileGetLine(...) would; open(...) is not called here."""\n'
            "# KOVACSystemdEnableStatusGet(b'x'); open('x')\n"
            'MESSAGE = "the platform\'s KORECErrGet() failed"\n'
            "TEXT = open('mine').read()\n"),
        "src/afputil_peek.cpp": "int f() { return KORECFileSetLine(0, 0, 0, 0) + ::open(0, 0); }\n",
        "devplatform/sdk/peek.cpp": 'int f() { return KOVALogSet1(0, 0, 0, 0, 0, 0, 0); }\n',
        "tests/web/test_peek.py": "def test_peek(lib):\n    assert lib.KORECErrGet() == open('x').read()\n",
        "build-old/tools/peek.cpp": "int f() { return KORECErrGet() + KOVALogSet1(); }\n",
        "build-old/CMakeCache.txt": "",
    })
    assert layer_rule.breaches(tmp_path, ALLOWED_CALLS, ALLOWED_OPENS) == []


PAGE = """# How it is built

## What calls the platform above the exports

Words.

| file | platform functions | why |
|---|---|---|
| `tools/report.cpp` | `KORECErrGet` | reads the last error |
| `tools/gone.cpp` | `KORECErrGet` | no longer in the table |

| file | opens | why |
|---|---|---|
| `python/kovaafp/_gone.py` | a file | no longer in the table |

## Each export down to the file

| file | platform functions | why |
|---|---|---|
| `tools/elsewhere.cpp` | `KOVALogSet1` | another section: not read |
"""


def test_a_difference_between_the_page_and_the_tables_is_named(tmp_path: Path) -> None:
    write_tree(tmp_path, {"docs/architecture.md": PAGE})
    calls = {**ALLOWED_CALLS, "tools/report.cpp": (frozenset({"KORECErrGet", "KORECErrSetEx"}), "why"),
             "tools/new.cpp": (frozenset({"KORECErrGet"}), "why")}
    assert layer_rule.documentation_drift(tmp_path, calls, ALLOWED_OPENS) == [
        "tools/gone.cpp: docs/architecture.md says it calls the platform, which the table does not allow",
        "tools/new.cpp: may call the platform, which docs/architecture.md does not say",
        "tools/report.cpp: may use KORECErrSetEx, which docs/architecture.md does not say",
        "python/kovaafp/_gone.py: docs/architecture.md says it opens a file, which the table does not allow",
        "python/kovaafp/_reader.py: docs/architecture.md does not say it may open a file",
    ]
