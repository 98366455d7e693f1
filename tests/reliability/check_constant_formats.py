#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Every printf-family and system-log call in the library, the stand-ins and the
command takes a string literal as its format, so no text from a file, a caller
or the environment is ever read as one. The two forwarders that hand a checked
va_list on to vsyslog are the only exception; the library's own log calls take
their format from its message tables, whose every entry is checked to hold a
literal (or no format at all).

Usage: check_constant_formats.py REPOSITORY
"""
import pathlib
import re
import sys

# Function name -> position of its format argument.
FORMAT_POSITION = {
    "printf": 0, "vprintf": 0, "fprintf": 1, "vfprintf": 1, "dprintf": 1, "sprintf": 1,
    "snprintf": 2, "vsnprintf": 2, "asprintf": 1, "syslog": 1, "vsyslog": 1,
    "logMessage": 1,
}
# Forwarders whose format comes from a function that carries the format attribute.
ALLOWED = {("src/diagnostics.cpp", "vsyslog"), ("src/diagnostics.h", "logMessage"),
           # the command's copy of the library's messages, formatted as the library logged them
           ("tools/library_messages.cpp", "vsnprintf")}
# A message-table entry of the library: {origin, last error, line, priority, format}.
MESSAGE_ENTRY = re.compile(
    r"\{\s*\w+\s*,\s*(?:\{[^{}]*\}|\w+)\s*,\s*\d+\s*,\s*(?:LOG_\w+|0)\s*,\s*([^,{}]*?)\s*\}",
    re.S)
FOLDERS = ("src", "devplatform", "tools")
CALL = re.compile(r"\b(?:std::)?(%s)\s*\(" % "|".join(FORMAT_POSITION))
DECLARATION = re.compile(r"^\s*(?:extern\s+)?(?:void|int|inline|static)\b")


def arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren."""
    depth, current, found, quote, escaped = 0, "", [], None, False
    for char in text[open_paren:]:
        if quote:
            current += char
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == quote:
                quote = None
            continue
        if char in "\"'":
            quote = char
            current += char
        elif char == "(":
            depth += 1
            if depth > 1:
                current += char
        elif char == ")":
            depth -= 1
            if depth == 0:
                found.append(current.strip())
                return found
            current += char
        elif char == "," and depth == 1:
            found.append(current.strip())
            current = ""
        else:
            current += char
    return found


def main():
    top = pathlib.Path(sys.argv[1])
    calls, offenders = 0, []
    for folder in FOLDERS:
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in (".c", ".cpp", ".h"):
                continue
            text = path.read_text(errors="replace")
            relative = path.relative_to(top).as_posix()
            for match in CALL.finditer(text):
                line_start = text.rfind("\n", 0, match.start()) + 1
                if DECLARATION.match(text[line_start:match.start()]):
                    continue
                args = arguments(text, match.end() - 1)
                position = FORMAT_POSITION[match.group(1)]
                if position >= len(args):
                    continue
                calls += 1
                if not args[position].startswith('"') and (relative, match.group(1)) not in ALLOWED:
                    line = text.count("\n", 0, match.start()) + 1
                    offenders.append(f"{relative}:{line}: {match.group(1)} with format {args[position]}")
    entries = 0
    for path in sorted((top / "src").glob("*.cpp")):
        text = path.read_text(errors="replace")
        for match in MESSAGE_ENTRY.finditer(text):
            entries += 1
            if not match.group(1).startswith('"') and match.group(1) != "nullptr":
                line = text.count("\n", 0, match.start()) + 1
                offenders.append(f"{path.relative_to(top).as_posix()}:{line}: message with format {match.group(1)}")
    print(f"{calls} printf-family and system-log calls, {entries} message-table entries, "
          f"{len(offenders)} with a format that is no literal")
    for offender in offenders:
        print(offender)
    return 1 if offenders or calls == 0 or entries == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
