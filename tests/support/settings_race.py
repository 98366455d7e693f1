# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Writers of the server zone racing from several processes, and what their results must show.

Each writer runs as a process of its own (python3 settings_race.py KIND NAME
UNTIL OUT) until the monotonic clock reaches UNTIL, writing unique zones, and
writes one JSON line per successful change to OUT: its value, the revision it
was checked against (None for a writer that checks none) and the clock around
the call. check() then says what went wrong: two checked changes on one base,
a checked change that missed a change made before it, or final files that do
not hold the last change. A new kind of writer is one more function in WRITERS.
"""

from __future__ import annotations

import copy
import json
import os
import subprocess
import sys
import time
from collections.abc import Callable, Iterator
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Any


@dataclass(frozen=True)
class Success:
    """One change that its writer was told succeeded, with the clock before and after the call."""

    writer: str
    value: str
    base: str | None
    start: float
    end: float


def _zones(name: str) -> Iterator[str]:
    """Unique zone names for one writer, short enough for any server line."""
    count = 0
    while True:
        count += 1
        yield f"{name}n{count}"


def _pause() -> None:
    """KOVAAFP_RACE_PAUSE seconds (0 by default) before each change of the binding and the
    command: unpaced, they change the zone so often that a writer whose read and write are
    two HTTP requests never finds its reading still current."""
    time.sleep(float(os.environ.get("KOVAAFP_RACE_PAUSE", "0")))


def _binding_writer(name: str, until: float, record: Callable[[Success], None]) -> None:
    """Reads, plans on that reading and applies with its revision, as a settings back end does."""
    import kovaafp

    for zone in _zones(name):
        if time.monotonic() >= until:
            return
        _pause()
        start = time.monotonic()
        current = kovaafp.settings_document()
        base = kovaafp.revision(current)
        plan = kovaafp.plan({"appletalk": {"server_zone": zone}}, current)
        try:
            kovaafp.apply(plan, expect_revision=base)
        except (kovaafp.Conflict, kovaafp.SettingsBusy):
            continue
        record(Success(name, zone, base, start, time.monotonic()))


def _command_writer(name: str, until: float, record: Callable[[Success], None]) -> None:
    """kovaafp zone set, which checks no revision: its changes are the ones others must not lose."""
    command = os.environ["KOVAAFP_COMMAND"]
    for zone in _zones(name):
        if time.monotonic() >= until:
            return
        _pause()
        start = time.monotonic()
        done = subprocess.run([command, "zone", "set", zone], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=False)
        if done.returncode == 0:
            record(Success(name, zone, None, start, time.monotonic()))


def _api_writer(name: str, until: float, record: Callable[[Success], None]) -> None:
    """GET, then PATCH with its ETag as If-Match, as the settings page does, on the kovaafp-web
    server at KOVAAFP_WEB_URL with the token KOVAAFP_WEB_TOKEN."""
    import httpx

    authorization = {"Authorization": f"Bearer {os.environ['KOVAAFP_WEB_TOKEN']}"}
    with httpx.Client(base_url=os.environ["KOVAAFP_WEB_URL"], headers=authorization, timeout=60) as client:
        for zone in _zones(name):
            if time.monotonic() >= until:
                return
            start = time.monotonic()
            read = client.get("/api/v1/afp")
            if read.status_code != 200:
                continue
            etag = read.headers["ETag"]
            answer = client.patch("/api/v1/afp", json={"appletalk": {"server_zone": zone}},
                                  headers={"If-Match": etag})
            if answer.status_code == 200:
                # The ETag is "REVISION-DIGEST": If-Match compares the revision.
                base = etag.strip('"').partition("-")[0]
                record(Success(name, zone, base, start, time.monotonic()))


WRITERS: dict[str, Callable[[str, float, Callable[[Success], None]], None]] = {
    "binding": _binding_writer,
    "command": _command_writer,
    "api": _api_writer,
}


def start_writer(kind: str, name: str, until: float, out: Path, environment: dict[str, str]) -> subprocess.Popen[bytes]:
    """One writer process of a kind in WRITERS, running until the monotonic clock reaches until."""
    return subprocess.Popen([sys.executable, __file__, kind, name, repr(until), str(out)], env=environment)


def read_successes(outs: list[Path]) -> list[Success]:
    return [Success(**json.loads(line)) for out in outs if out.exists() for line in out.read_text().splitlines()]


def check(successes: list[Success], initial: dict[str, Any], final_zone: str,
          revision: Callable[[dict[str, Any]], str]) -> list[str]:
    """What the successes and the final zone show went wrong; [] when nothing did.

    initial: the document before the race; revision: kovaafp.revision. Only
    orders that the clock proves count: a call that started after another ended
    changed the files after it (the writers' calls do not overlap in the files
    when the settings lock holds).
    """
    def revision_with(zone: str) -> str:
        document = copy.deepcopy(initial)
        document["appletalk"]["server_zone"] = zone
        for entry in document["appletalk"]["zones"]:  # no race zone is listed: the first is current
            entry["current"] = entry["first"]
        return revision(document)

    problems: list[str] = []
    by_after = {revision_with(success.value): success for success in successes}
    bases: dict[str, Success] = {}
    for success in successes:
        if success.base is None:
            continue
        if success.base in bases:
            problems.append(f"{success.writer} {success.value} and {bases[success.base].writer} "
                            f"{bases[success.base].value} both changed revision {success.base}")
        bases[success.base] = success
        before = by_after.get(success.base)
        if before is None:
            continue  # the initial settings, or a change no writer was told of
        missed = [other for other in successes
                  if other.start > before.end and other.end < success.start]
        if missed:
            problems.append(f"{success.writer} {success.value} was applied on {before.value} although "
                            f"{missed[0].writer} {missed[0].value} changed the settings after it")
    final = [success for success in successes if success.value == final_zone]
    if not final:
        problems.append(f"the final zone {final_zone!r} is no writer's successful change")
    else:
        later = [other for other in successes if other.start > final[0].end]
        if later:
            problems.append(f"the files hold {final_zone!r}, though {later[0].writer} {later[0].value} "
                            "succeeded after it")
    return problems


def _main(kind: str, name: str, until: str, out: str) -> None:
    with open(out, "a", encoding="utf-8") as results:
        def record(success: Success) -> None:
            results.write(json.dumps(asdict(success)) + "\n")
            results.flush()

        WRITERS[kind](name, float(until), record)


if __name__ == "__main__":
    _main(*sys.argv[1:])
