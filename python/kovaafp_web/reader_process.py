# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings read in a process of its own, for the answers to GET /api/v1/afp.

A read cannot run on the event loop: the zone list waits up to 5 s for its lock
and the service manager may be slow to answer. In a worker thread each read
hands the interpreter's lock to and from the event loop at every library call,
and on a busy server that costs the loop more than the read itself (measured:
half the requests a second). In a process of its own the read runs beside the
loop, which only writes a line and reads the answer.

The process reads when asked, so every answer is still read after its request
came. It is started with the server and ends when its input closes, however
the server ends. When it is gone or a read in it fails, the caller answers by
its own read instead, so a failure is answered as every other; a process that
ended is started again at the next read, at most once every RESTART_SECONDS.

    python -m kovaafp_web.reader_process
        reads the settings once for every line on its input and writes each
        answer as a frame: FRAME (ok, length), then length bytes; when ok,
        the revision, a newline and the body.
"""

import asyncio
import logging
import os
import signal
import struct
import sys
import time
import traceback
from pathlib import Path
from typing import BinaryIO

import kovaafp

import kovaafp_web
from kovaafp_web.settings_reads import Answer, read_settings

FRAME = struct.Struct("!BI")
RESTART_SECONDS = 5.0
STOP_SECONDS = 2.0

log = logging.getLogger("kovaafp_web.reader")


class ReaderUnavailable(Exception):
    """No answer from the reader process: it is gone, or its read failed."""


class ReaderProcess:
    """The reader process of one server, on its event loop."""

    def __init__(self) -> None:
        self.process: asyncio.subprocess.Process | None = None
        self.started_at = -RESTART_SECONDS
        self.one_at_a_time = asyncio.Lock()

    async def start(self) -> None:
        """Starts the process; when it cannot start, the reads are the caller's until it does."""
        self.started_at = time.monotonic()
        try:
            self.process = await asyncio.create_subprocess_exec(
                # -P: nothing of the folder it was started in is imported.
                sys.executable, "-P", "-m", "kovaafp_web.reader_process",
                stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
                cwd="/", env=_reader_environment())
        except OSError as error:
            log.warning("the reader process did not start (%s); reading in the server", error)

    async def stop(self) -> None:
        process, self.process = self.process, None
        if process is None or process.returncode is not None:
            return
        assert process.stdin is not None
        process.stdin.close()
        try:
            await asyncio.wait_for(process.wait(), STOP_SECONDS)
        except TimeoutError:
            process.kill()
            await process.wait()

    async def read(self) -> Answer:
        """The settings' answer, read in the process after this call began."""
        async with self.one_at_a_time:
            process = await self._running_process()
            assert process.stdin is not None and process.stdout is not None
            try:
                process.stdin.write(b"\n")
                ok, length = FRAME.unpack(await process.stdout.readexactly(FRAME.size))
                payload = await process.stdout.readexactly(length)
            except (asyncio.IncompleteReadError, ConnectionError) as lost:
                self.process = None
                log.warning("the reader process ended (%s); reading in the server", lost)
                raise ReaderUnavailable("the reader process ended") from None
        if not ok:
            raise ReaderUnavailable("the read failed")
        revision, _, body = payload.partition(b"\n")
        return Answer(body=body, revision=revision.decode("ascii"))

    async def _running_process(self) -> asyncio.subprocess.Process:
        if self.process is not None and self.process.returncode is None:
            return self.process
        if time.monotonic() - self.started_at < RESTART_SECONDS:
            raise ReaderUnavailable("the reader process ended a moment ago")
        await self.start()
        if self.process is None:
            raise ReaderUnavailable("the reader process did not start")
        return self.process


def _reader_environment() -> dict[str, str]:
    """This process's environment, with the folders its two packages came from first:
    the reader imports the same binding and finds the same library."""
    folders = dict.fromkeys(str(Path(package.__file__ or "").resolve().parent.parent)
                            for package in (kovaafp, kovaafp_web))
    inherited = os.environ.get("PYTHONPATH")
    return {**os.environ,
            "PYTHONPATH": os.pathsep.join([*folders, *([inherited] if inherited else [])])}


def serve(requests: BinaryIO, answers: BinaryIO) -> None:
    """A read and its frame for every line of requests, until it ends."""
    for _ in iter(requests.readline, b""):
        try:
            read = read_settings()
            payload = read.revision.encode("ascii") + b"\n" + read.body
            ok = 1
        except kovaafp.Error:
            payload, ok = b"", 0  # the server reads again and answers the failure
        except Exception:
            traceback.print_exc()
            payload, ok = b"", 0
        answers.write(FRAME.pack(ok, len(payload)) + payload)
        answers.flush()


def main() -> int:
    # The server ends this process by closing its input; a Ctrl-C meant for
    # the server reaches it too and must not end it first.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    serve(sys.stdin.buffer, sys.stdout.buffer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
