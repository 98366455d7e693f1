# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The layer rule of docs/architecture.md, as tables, and the scan of the tree that holds it.

Below the exports, anything goes. Above them (the command, the binding, the web
back end, the collection) a file may call a platform function only when
PLATFORM_CALLS_ABOVE lists it with every such function it calls, and may open
a file itself only when FILE_OPENS_ABOVE lists it with what it opens. A file
that breaks the rule is named with the symbol or the call and its line; a row
whose file no longer does what the row allows is named too, and so is every
difference between the tables and their copy in docs/architecture.md, so that
the page stays true.
"""

from __future__ import annotations

import ast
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
        frozenset({"KORENetInterfaceInfo", "KORENetGetInterfaceInfo", "KORECErrGet", "KORECDevProcessRuns"}),
        "lists the interfaces, tells a missing settings file, tells whether the daemons run"),
    "common/compared_share.h": (
        frozenset({"KORECUnicodeUTF8StrCaseCmp"}),
        "compares shares as the exports do, for the library and the command"),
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
        frozenset({"KORECFileGetKeyValue", "KOVACSystemdEnableStatusGet", "KORECDevProcessRuns"}),
        "the AppleTalk switch, the Bonjour unit's status and whether a daemon runs, which no export reads"),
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
    "python/kovaafp_helper/settings_watch.py": "a watched settings file changed within the last second, hashed, never parsed",
    "python/kovaafp/_settings_lock.py": "the settings lock, which every writer above the exports takes",
    "tools/settings_lock.cpp": "the settings lock, which every writer above the exports takes",
    "python/kovaafp/_apply.py": "the sandbox's start-script log, read back after a step that started daemons",
    "ansible/plugins/modules/afp_settings.py": "a backup copy of each settings file a plan changes",
    "python/kovaafp/page_fields.py": "the page's markup, with the field table put in (the build's Cockpit page)",
    "python/kovaafp_web/page_files.py": "the page's index.html, served with the field table put in",
    "python/kovaafp_web/helper_process.py": "the folder of the helper's socket, held open (O_PATH) to connect through",
    "python/kovaafp_web/privileges.py": "/proc/sys/kernel/cap_last_cap and /proc/self/status, to drop and check capabilities",
}

DOCUMENT = "docs/architecture.md"
DOCUMENT_SECTION = "## What calls the platform above the exports"
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".py"}
PLATFORM_SYMBOL = re.compile(r"\b(?:KOREC|KORENet|KOVASD|KOVAC|KOVALog)[A-Za-z0-9_]*")
# What opens a file by its path: a call, or a file stream.
C_FILE_OPEN = re.compile(r"\b(open|openat|fopen|freopen|creat)\s*\(|\b(ifstream|ofstream|fstream)\b")
PYTHON_FILE_OPENS = {"open", "read_text", "read_bytes", "write_text", "write_bytes", "backup_local"}

FIX_HINT = (
    "Above the exports, a platform call or a file opened directly must be one that docs/architecture.md\n"
    "names. Call an export or the binding instead; or, when the layer really must, add the file (and\n"
    "each platform function it calls) to its table in tests/layers/layer_rule.py with the reason, and\n"
    "the same words to docs/architecture.md, \"What calls the platform above the exports\". A row whose\n"
    "file no longer needs it is removed from both.")


@dataclass(frozen=True)
class Use:
    """One platform symbol or file open in a file: where it is, and what."""
    path: str
    line: int
    what: str


def c_code(text: str) -> str:
    """text with its comments and string and character literals blanked, newlines kept; a
    string that is exactly a platform symbol's name stays, unquoted."""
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
        literal = text[index:end]
        if PLATFORM_SYMBOL.fullmatch(literal[1:-1]):
            out.append(" " + literal[1:-1] + " ")  # looked up by name, as dlsym does: a use
        else:
            out.append(re.sub(r"[^\n]", " ", literal))
        index = end
    return "".join(out)


def _identifier_before(text: str, index: int) -> bool:
    return index > 0 and (text[index - 1].isalnum() or text[index - 1] == "_")


def uses_in_c(path: str, text: str) -> tuple[list[Use], list[Use]]:
    """The platform symbols and the file opens of a C or C++ file."""
    code = c_code(text)
    symbols: list[Use] = []
    opens: list[Use] = []
    for number, line in enumerate(code.splitlines(), start=1):
        symbols += [Use(path, number, match.group()) for match in PLATFORM_SYMBOL.finditer(line)]
        opens += [Use(path, number, match.group(1) or match.group(2)) for match in C_FILE_OPEN.finditer(line)]
    return symbols, opens


def uses_in_python(path: str, text: str) -> tuple[list[Use], list[Use]]:
    """The platform symbols (a name, or a string that is exactly one, as ctypes looks them up)
    and the file opens of a Python file; comments and docstrings do not count."""
    symbols: list[Use] = []
    opens: list[Use] = []
    tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    for position, token in enumerate(tokens):
        if token.type == tokenize.NAME and PLATFORM_SYMBOL.fullmatch(token.string):
            symbols.append(Use(path, token.start[0], token.string))
        elif token.type == tokenize.STRING and PLATFORM_SYMBOL.fullmatch(_string_value(token.string)):
            symbols.append(Use(path, token.start[0], _string_value(token.string)))
        elif (token.type == tokenize.NAME and token.string in PYTHON_FILE_OPENS
              and position + 1 < len(tokens) and tokens[position + 1].string == "("):
            opens.append(Use(path, token.start[0], token.string))
    return symbols, opens


def _string_value(literal: str) -> str:
    """What a Python string or bytes literal holds; an f-string holds nothing to look up."""
    try:
        value = ast.literal_eval(literal)
    except (ValueError, SyntaxError):
        return ""
    return value.decode("latin-1") if isinstance(value, bytes) else str(value)


def is_packaging_tree(repository: Path, folder: Path) -> bool:
    """What a package build leaves in the tree: debian/'s staging, pybuild's build/ and dh's obj-*."""
    relative = folder.relative_to(repository).as_posix()
    return relative in ("debian", "dist", "python/build") or relative.startswith("obj-")


def checked_files(repository: Path) -> list[str]:
    """Every source file above the library, relative to repository; build trees are skipped."""
    found = []
    for folder, subfolders, files in os.walk(repository):
        subfolders[:] = sorted(name for name in subfolders if not name.startswith((".", "__pycache__"))
                               and name != "node_modules"
                               and not (Path(folder) / name / "CMakeCache.txt").exists()
                               and not is_packaging_tree(repository, Path(folder) / name))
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
    for path, (allowed_symbols, _) in sorted(platform_calls.items()):
        for symbol in sorted(allowed_symbols - symbols_seen.get(path, set())):
            found.append(f"{path}: the table allows it {symbol}, which it no longer uses")
    for path in sorted(set(file_opens) - opens_seen):
        found.append(f"{path}: the table allows it to open files, which it no longer does")
    return found


def documented_tables(markdown: str) -> tuple[dict[str, set[str]], set[str]]:
    """The two tables of DOCUMENT_SECTION: each file with the names in backticks of its row's
    second cell, and the files of the second table."""
    section = markdown.split("\n" + DOCUMENT_SECTION + "\n", 1)[1].split("\n## ", 1)[0]
    tables: list[list[list[str]]] = []
    in_table = False
    for line in section.splitlines():
        if not line.startswith("|"):
            in_table = False
            continue
        if not in_table:
            tables.append([])
            in_table = True
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if cells[0] not in ("file", "---"):
            tables[-1].append(cells)
    calls, opens = tables
    return ({re.findall(r"`([^`]+)`", row[0])[0]: set(re.findall(r"`([^`]+)`", row[1])) for row in calls},
            {re.findall(r"`([^`]+)`", row[0])[0] for row in opens})


def documentation_drift(repository: Path,
                        platform_calls: dict[str, tuple[frozenset[str], str]] = PLATFORM_CALLS_ABOVE,
                        file_opens: dict[str, str] = FILE_OPENS_ABOVE) -> list[str]:
    """Where DOCUMENT's tables and these differ, one sentence each; none when they agree."""
    calls, opens = documented_tables((repository / DOCUMENT).read_text(encoding="utf-8"))
    found = []
    for path in sorted(set(calls) | set(platform_calls)):
        if path not in calls:
            found.append(f"{path}: may call the platform, which {DOCUMENT} does not say")
        elif path not in platform_calls:
            found.append(f"{path}: {DOCUMENT} says it calls the platform, which the table does not allow")
        else:
            for symbol in sorted(platform_calls[path][0] - calls[path]):
                found.append(f"{path}: may use {symbol}, which {DOCUMENT} does not say")
    for path in sorted(opens ^ set(file_opens)):
        said = "says it opens a file, which the table does not allow" if path in opens else \
            "does not say it may open a file"
        found.append(f"{path}: {DOCUMENT} {said}")
    return found
