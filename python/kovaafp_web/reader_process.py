"""The settings read in a process of its own, for the answers to GET /api/v1/afp.

A read cannot run on the event loop: the zone list waits up to 5 s for its lock
and the service manager may be slow to answer. In a worker thread each read
hands the interpreter's lock to and from the event loop at every library call,
and on a busy server that costs the loop more than the read itself (measured:
half the requests a second). In a process of its own the read runs beside the
loop, which only writes a line and reads the answer.

The process reads when asked, so every answer is still read after its request
came. It is started with the server and ends when its input closes, however
the server ends. Each request line carries a number and each answer names it:
an answer to anything else on the pipe (a line not sent by this server, an
answer the server stopped waiting for) is skipped, never taken for the next.

A read that fails in the process is answered as failed, with the call that
failed: the server answers that failure, and does not wait for a lock a second
time by reading again. A read not answered within READ_SECONDS (the process is
stopped, or stuck) ends the process and a new one is started at once; the
request is answered 503 with Retry-After. When the process is gone, the caller
reads itself instead; a process that ended on its own is started again at the
next read, at most once every RESTART_SECONDS.

    python -m kovaafp_web.reader_process
        reads the settings once for every line on its input that is a request
        number, and writes each answer as a frame: FRAME (number, ok, length),
        then length bytes: when ok, the entity tag (none for a document with an
        unreadable part), a newline and the body;
        else the failed call as JSON {"function", "result", "last_error"}.
"""

import asyncio
import itertools
import json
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
from kovaafp_web.settings_reads import READ_SECONDS, Answer, ReadTimedOut, read_settings

FRAME = struct.Struct("!QBI")
RESTART_SECONDS = 5.0
STOP_SECONDS = 2.0

log = logging.getLogger("kovaafp_web.reader")


class ReaderUnavailable(Exception):
    """No answer from the reader process: it is gone, or its read failed for a fault of its own."""


class ReaderProcess:
    """The reader process of one server, on its event loop."""

    def __init__(self, read_seconds: float = READ_SECONDS) -> None:
        self.process: asyncio.subprocess.Process | None = None
        self.started_at = -RESTART_SECONDS
        self.one_at_a_time = asyncio.Lock()
        self.read_seconds = read_seconds
        self.request_numbers = itertools.count(1)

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
        """The settings' answer, read in the process after this call began.

        Raises kovaafp.Error when the read failed there, ReadTimedOut when the
        process did not answer in time (it is then replaced), ReaderUnavailable
        when there is no process to ask.
        """
        async with self.one_at_a_time:
            process = await self._running_process()
            number = next(self.request_numbers)
            try:
                async with asyncio.timeout(self.read_seconds):
                    ok, payload = await _answer_to(process, number)
            except TimeoutError:
                await self._replace(process)
                raise ReadTimedOut(self.read_seconds) from None
            except (asyncio.IncompleteReadError, ConnectionError) as lost:
                self.process = None
                log.warning("the reader process ended (%s); reading in the server", lost)
                raise ReaderUnavailable("the reader process ended") from None
        if not ok:
            raise _failure_of(payload)
        tag, _, body = payload.partition(b"\n")
        return Answer(body=body, tag=tag.decode("ascii") or None)

    async def _running_process(self) -> asyncio.subprocess.Process:
        if self.process is not None and self.process.returncode is None:
            return self.process
        if time.monotonic() - self.started_at < RESTART_SECONDS:
            raise ReaderUnavailable("the reader process ended a moment ago")
        await self.start()
        if self.process is None:
            raise ReaderUnavailable("the reader process did not start")
        return self.process

    async def _replace(self, stuck: asyncio.subprocess.Process) -> None:
        # SIGKILL ends a stopped process too; the next read has a new one at once.
        log.warning("the reader process did not answer within %s s; starting a new one",
                    self.read_seconds)
        self.process = None
        if stuck.returncode is None:
            stuck.kill()
        await stuck.wait()
        await self.start()


async def _answer_to(process: asyncio.subprocess.Process, number: int) -> tuple[int, bytes]:
    """The frame that answers request number: (ok, payload); frames of other numbers are skipped."""
    assert process.stdin is not None and process.stdout is not None
    process.stdin.write(b"%d\n" % number)
    while True:
        answered, ok, length = FRAME.unpack(await process.stdout.readexactly(FRAME.size))
        payload = await process.stdout.readexactly(length)
        if answered == number:
            return ok, payload
        log.warning("the reader process answered request %d while %d was awaited; skipped",
                    answered, number)


def _failure_of(payload: bytes) -> Exception:
    """The failed call a frame names, or ReaderUnavailable for a fault of the process."""
    if not payload:
        return ReaderUnavailable("the read failed in the reader process")
    call = json.loads(payload)
    return kovaafp.Error(call["function"], call["result"], call["last_error"])


def _reader_environment() -> dict[str, str]:
    """This process's environment, with the folders its two packages came from first:
    the reader imports the same binding and finds the same library."""
    folders = dict.fromkeys(str(Path(package.__file__ or "").resolve().parent.parent)
                            for package in (kovaafp, kovaafp_web))
    inherited = os.environ.get("PYTHONPATH")
    return {**os.environ,
            "PYTHONPATH": os.pathsep.join([*folders, *([inherited] if inherited else [])])}


def serve(requests: BinaryIO, answers: BinaryIO) -> None:
    """A read and its frame for every request number on requests, until it ends."""
    for line in iter(requests.readline, b""):
        try:
            number = int(line)
        except ValueError:
            continue  # not a request of the server's: nobody waits for its answer
        try:
            read = read_settings()
            payload = (read.tag or "").encode("ascii") + b"\n" + read.body
            ok = 1
        except kovaafp.Error as failure:
            payload, ok = _failed_call(failure), 0
        except Exception:
            traceback.print_exc()
            payload, ok = b"", 0  # the server reads again and answers the failure
        answers.write(FRAME.pack(number, ok, len(payload)) + payload)
        answers.flush()


def _failed_call(failure: kovaafp.Error) -> bytes:
    return json.dumps({"function": failure.function, "result": failure.result,
                       "last_error": failure.last_error}).encode("ascii")


def main() -> int:
    # The server ends this process by closing its input; a Ctrl-C meant for
    # the server reaches it too and must not end it first.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    serve(sys.stdin.buffer, sys.stdout.buffer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
