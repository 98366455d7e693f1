# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Instructions a line of the KOVAAppleZoneGet call alone, counted by callgrind.

Used by `compare --instructions`. callgrind counts the instructions executed
between the call's entry and its return (--toggle-collect), the platform's
stand-ins and the C library included, so the figure is the same from one run
to the next and one machine to the next: what it measures is the code, not
the machine's load. A per-function breakdown shows where they go.
"""

import os
import re
import subprocess
import tempfile

VALGRIND = "/usr/bin/valgrind"
ANNOTATE = "/usr/bin/callgrind_annotate"
CALL = "KOVAAppleZoneGet"
# Functions below this share of the call are left out of the breakdown.
BREAKDOWN_MIN_SHARE = 0.02

_COLLECTED = re.compile(r"Collected\s*:\s*(\d+)")
_FUNCTION_ROW = re.compile(r"^\s*([\d,]+)\s+\([ \d.]+%\)\s+(.*)$")


def architecture_of(program):
    """'i386' or 'x86-64', from the ELF class of the program."""
    with open(program, "rb") as binary:
        header = binary.read(5)
    if header[:4] != b"\x7fELF":
        raise RuntimeError("%s is no ELF program" % program)
    return "i386" if header[4] == 1 else "x86-64"


def _short_function_name(row):
    """'/src/tokenizer.h:KOVAAppleZoneGet [/lib/libkovaafp.so.7]' as
    'KOVAAppleZoneGet, tokenizer.h (libkovaafp.so.7)': inlined code keeps the
    file it comes from. The C library of a 32-bit build has no symbols here
    and shows as an address."""
    library = ""
    match = re.search(r"\[([^\]]+)\]\s*$", row)
    if match:
        library = os.path.basename(match.group(1))
        row = row[:match.start()].rstrip()
    located = re.match(r"^([^:()\s]+\.[A-Za-z]+):(.*)$", row)
    source, function = (located.group(1), located.group(2)) if located else ("", row.replace("???:", ""))
    function = function.replace("kovaafp::", "").replace("(anonymous namespace)::", "")
    function = re.sub(r"\(.*\)", "", function)  # no argument lists
    where = os.path.basename(source)
    name = "%s, %s" % (function, where) if where and not where.endswith(".S") else function
    return "%s (%s)" % (name, library) if library else name


def _main_callers(profile):
    """For each function, its costliest caller and how often that called it:
    a C library without symbols is told apart by who calls it."""
    result = subprocess.run([ANNOTATE, "--tree=caller", "--inclusive=no", "--auto=no", profile],
                            capture_output=True, text=True, check=True)
    callers = {}
    block = []
    for line in result.stdout.splitlines() + [""]:
        if not line.strip():
            block = []
            continue
        block.append(line)
        if re.match(r"^\s*[\d,]+\s+\([ \d.]+%\)\s+\*\s+", line):
            first_caller = next((row for row in block if re.search(r"\)\s+<\s+", row)), None)
            if first_caller:
                caller = re.sub(r"^.*?\)\s+<\s+", "", first_caller)
                calls = re.search(r"\(([\d,]+)x\)", caller)
                caller = re.sub(r"\s*\([\d,]+x\)", "", caller)
                callee = re.sub(r"^.*?\*\s+", "", line)
                callers[callee.strip()] = (_short_function_name(caller.strip()).split(",")[0],
                                           calls.group(1) if calls else "?")
    return callers


def _breakdown(profile, total):
    """(instructions, function) of the functions above BREAKDOWN_MIN_SHARE, exclusive."""
    result = subprocess.run([ANNOTATE, "--inclusive=no", "--auto=no", profile],
                            capture_output=True, text=True, check=True)
    callers = None
    rows = []
    for line in result.stdout.splitlines():
        match = _FUNCTION_ROW.match(line)
        if not match or "PROGRAM TOTALS" in line:
            continue
        instructions = int(match.group(1).replace(",", ""))
        if instructions < BREAKDOWN_MIN_SHARE * total:
            continue
        function = match.group(2).strip()
        name = _short_function_name(function)
        if function.startswith("???:"):
            callers = callers if callers is not None else _main_callers(profile)
            if function in callers:
                name += ", called by %s %s times" % callers[function]
        rows.append((instructions, name))
    return rows


class Count:
    def __init__(self, instructions, lines, breakdown):
        self.instructions = instructions
        self.lines = lines
        self.breakdown = breakdown

    def per_line(self):
        return self.instructions / self.lines


def count_call(driver, sandbox_root, lines):
    """The instructions of one KOVAAppleZoneGet over the sandbox's atalkd.conf."""
    with tempfile.TemporaryDirectory() as scratch:
        profile = os.path.join(scratch, "callgrind.out")
        result = subprocess.run(
            [VALGRIND, "--tool=callgrind", "--toggle-collect=" + CALL,
             "--callgrind-out-file=" + profile, driver, "--count-only"],
            env=dict(os.environ, KOVA_ROOT=sandbox_root), capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("callgrind of %s failed: %s" % (driver, result.stderr[-2000:]))
        collected = _COLLECTED.search(result.stderr)
        if not collected:
            raise RuntimeError("callgrind gave no count: %s" % result.stderr[-2000:])
        instructions = int(collected.group(1))
        return Count(instructions, lines, _breakdown(profile, instructions))


def tools_missing():
    return [tool for tool in (VALGRIND, ANNOTATE) if not os.access(tool, os.X_OK)]
