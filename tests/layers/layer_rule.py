# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The layer rule of docs/architecture.md, as tables, and the scan of the tree that holds it.

Below the exports, anything goes. Above them (the command, the binding, the web
back end, the collection) a file may call a platform function only when
PLATFORM_CALLS_ABOVE lists it with every such function it calls, and may open
a file itself only when FILE_OPENS_ABOVE lists it with what it opens. A file
that breaks the rule is named with the symbol or the call and its line; a row
whose file no longer does what the row allows is named too, so the tables,
and the page that copies them, stay true.
"""

from __future__ import annotations

import io
import os
import re
import tokenize
from dataclasses import dataclass
from pathlib import Path

# Folders whose files are the platform's side of the exports, or test or measure it: not checked.
BELOW_OR_BESIDE = {
    "include/": "the library's public header",
    "src/": "the library",
    "platform/": "the platform's declarations",
    "devplatform/": "the stand-ins of the platform",
    "tests/": "tests",
    "python/tests/": "tests of the binding",
    "tools/tests/": "tests of the command",
    "ansible/tests/": "tests of the collection",
    "fuzz/": "fuzz targets",
    "bench/": "measurements",
    "cmake/": "the build",
    "python/setup.py": "the build",
}

# Above the library: each file that calls a platform function, every one it calls, and why.
PLATFORM_CALLS_ABOVE: dict[str, tuple[frozenset[str], str]] = {
    "tools/call_report.cpp": (
        frozenset({"KORECErrSetEx", "KORECErrGet"}),
        "clears the last error before each export the command runs and reads it after"),
    "tools/commands.cpp": (
        frozenset({"KORENetInterfaceInfo", "KORENetGetInterfaceInfo", "KORECUnicodeUTF8StrCaseCmp",
                   "KORECErrGet"}),
        "lists the interfaces, compares shares as the exports do, tells a missing settings file"),
    "tools/input_checks.cpp": (
        frozenset({"KORECFileGetLine"}),
        "reads the server line to check that a zone still fits in it before the call"),
    "python/kovaafp/_calls.py": (
        frozenset({"KORECErrSetEx", "KORECErrGet"}),
        "clears the last error before each export and reads it after"),
    "python/kovaafp/_library.py": (
        frozenset({"KORECErrGet", "KORECErrSetEx", "KORECFileGetKeyValue", "KORECFileGetLine",
                   "KORECUnicodeUTF8StrCaseCmp", "KOVACSystemdEnableStatusGet"}),
        "declares the prototypes of the platform functions the binding calls"),
    "python/kovaafp/platform.py": (
        frozenset({"KORECFileGetKeyValue", "KOVACSystemdEnableStatusGet"}),
        "the AppleTalk switch and the Bonjour unit's status, which no export reads"),
    "python/kovaafp/_zones.py": (
        frozenset({"KORECFileGetLine"}),
        "reads the server line to check that a zone still fits in it before the call"),
    "python/kovaafp/_time_machine.py": (
        frozenset({"KORECUnicodeUTF8StrCaseCmp"}),
        "compares shares as the exports do"),
}

# Above the library: each file that opens a file itself, and what it opens.
FILE_OPENS_ABOVE: dict[str, str] = {
    "tools/event_log_view.cpp": "the event log, which no platform function reads back",
    "python/kovaafp/_event_log.py": "the event log, which no platform function reads back",
    "python/kovaafp/_data_tables.py": "the project's tables of data/",
    "python/kovaafp/_last_errors.py": "the project's table of last errors",
    "python/kovaafp/_install_record.py": "the project's version, in the source tree",
    "python/kovaafp_web/token_file.py": "the web's own token file",
    "ansible/plugins/modules/afp_settings.py": "a backup copy of each settings file a plan changes",
}

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".py"}
PLATFORM_SYMBOL = re.compile(r"\b(?:KOREC|KORENet|KOVASD|KOVAC|KOVALog)[A-Za-z0-9_]*")
# Calls that open a file by its path.
C_FILE_OPEN = re.compile(r"\b(?:open|openat|fopen|freopen|creat|ifstream|ofstream|fstream)\b\s*[({]?")
PYTHON_FILE_OPENS = {"open", "read_text", "read_bytes", "write_text", "write_bytes", "backup_local"}

FIX_HINT = (
    "Above the exports, a platform call or a file opened directly must be one that docs/architecture.md\n"
    "names. Call an export or the binding instead; or, when the layer really must, add the file (and\n"
    "each platform function it calls) to the table in tests/layers/layer_rule.py with the reason, and\n"
    "the same words to docs/architecture.md, \"What calls the platform above the exports\". A row whose\n"
    "file no longer needs it is removed from both.")


@dataclass(frozen=True)
class Use:
    """One platform symbol or file open in a file: where it is, and what."""
    path: str
    line: int
    what: str


def c_code(text: str) -> str:
    """text with its comments and string and character literals blanked, newlines kept."""
    out = []
    index = 0
    length = len(text)
    while index < length:
        char = text[index]
        two = text[index:index + 2]
        if two == "//":
            end = text.find("\n", index)
            end = length if end < 0 else end
        elif two == "/*":
            end = text.find("*/", index + 2)
            end = length if end < 0 else end + 2
        elif char == 'R' and text[index + 1:index + 2] == '"' and not _identifier_before(text, index):
            delimiter = text[index + 2:text.find("(", index + 2)]
            end = text.find(")" + delimiter + '"', index)
            end = length if end < 0 else end + len(delimiter) + 2
        elif char in "\"'":
            end = index + 1
            while end < length and text[end] != char and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, length)
        else:
            out.append(char)
            index += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[index:end]))
        index = end
    return "".join(out)


def _identifier_before(text: str, index: int) -> bool:
    return index > 0 and (text[index - 1].isalnum() or text[index - 1] == "_")


def uses_in_c(path: str, text: str) -> tuple[list[Use], list[Use]]:
    """The platform symbols and the file opens of a C or C++ file."""
    code = c_code(text)
    symbols, opens = [], []
    for number, line in enumerate(code.splitlines(), start=1):
        symbols += [Use(path, number, match.group()) for match in PLATFORM_SYMBOL.finditer(line)]
        opens += [Use(path, number, match.group().rstrip("({ ")) for match in C_FILE_OPEN.finditer(line)
                  if match.group().endswith(("(", "{")) or "stream" in match.group()]
    return symbols, opens


def uses_in_python(path: str, text: str) -> tuple[list[Use], list[Use]]:
    """The platform symbols (a name, or a string that is exactly one, as ctypes looks them up)
    and the file opens of a Python file; comments and docstrings do not count."""
    symbols, opens = [], []
    tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    for position, token in enumerate(tokens):
        if token.type == tokenize.NAME and PLATFORM_SYMBOL.fullmatch(token.string):
            symbols.append(Use(path, token.start[0], token.string))
        elif token.type == tokenize.STRING and PLATFORM_SYMBOL.fullmatch(token.string.strip("\"'bB")):
            symbols.append(Use(path, token.start[0], token.string.strip("\"'bB")))
        elif (token.type == tokenize.NAME and token.string in PYTHON_FILE_OPENS
              and position + 1 < len(tokens) and tokens[position + 1].string == "("):
            opens.append(Use(path, token.start[0], token.string))
    return symbols, opens


def checked_files(repository: Path) -> list[str]:
    """Every source file above the library, relative to repository; build trees are skipped."""
    found = []
    for folder, subfolders, files in os.walk(repository):
        subfolders[:] = sorted(name for name in subfolders if not name.startswith((".", "__pycache__"))
                               and name != "node_modules"
                               and not (Path(folder) / name / "CMakeCache.txt").exists())
        for name in sorted(files):
            relative = (Path(folder) / name).relative_to(repository).as_posix()
            if Path(name).suffix in SOURCE_SUFFIXES and not relative.startswith(tuple(BELOW_OR_BESIDE)):
                found.append(relative)
    return found


def breaches(repository: Path,
             platform_calls: dict[str, tuple[frozenset[str], str]] = PLATFORM_CALLS_ABOVE,
             file_opens: dict[str, str] = FILE_OPENS_ABOVE) -> list[str]:
    """What breaks the layer rule in repository, one sentence each; none when it holds."""
    found: list[str] = []
    symbols_seen: dict[str, set[str]] = {}
    opens_seen: set[str] = set()
    for path in checked_files(repository):
        text = (repository / path).read_text(encoding="utf-8", errors="surrogateescape")
        scan = uses_in_python if path.endswith(".py") else uses_in_c
        symbols, opens = scan(path, text)
        allowed = platform_calls.get(path, (frozenset(), ""))[0]
        for use in symbols:
            symbols_seen.setdefault(path, set()).add(use.what)
            if use.what not in allowed:
                found.append(f"{use.path}:{use.line}: uses the platform's {use.what}, "
                             "which the table does not allow this file")
        for use in opens:
            opens_seen.add(path)
            if path not in file_opens:
                found.append(f"{use.path}:{use.line}: opens a file itself ({use.what}), "
                             "which the table does not allow this file")
    for path, (symbols, _) in sorted(platform_calls.items()):
        for symbol in sorted(symbols - symbols_seen.get(path, set())):
            found.append(f"{path}: the table allows it {symbol}, which it no longer uses")
    for path in sorted(set(file_opens) - opens_seen):
        found.append(f"{path}: the table allows it to open files, which it no longer does")
    return found
