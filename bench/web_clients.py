# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The clients of bench/web_load, over loopback only.

    web_clients.py keepalive URL [TOKEN_FILE]
        200 GET /api/v1/afp on one kept-alive connection: median and p99 in ms
    web_clients.py writers URL TOKEN_FILE SECONDS CLIENTS
        CLIENTS clients changing the quick-disconnect setting for SECONDS seconds,
        while a second process times GET / and GET /api/v1/afp on new connections
"""

import asyncio
import http.client
import multiprocessing
import statistics
import sys
import time
import urllib.parse
from collections import Counter
from pathlib import Path

import httpx

KEPT_ALIVE_REQUESTS = 200
PROBE_PAUSE_SECONDS = 0.02


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def _connection(url: str) -> http.client.HTTPConnection:
    parts = urllib.parse.urlsplit(url)
    if parts.hostname not in ("127.0.0.1", "::1", "localhost"):
        raise SystemExit(f"web_clients: {url}: loopback addresses only")
    return http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)


def _timed_get(connection: http.client.HTTPConnection, path: str, headers: dict[str, str]) -> float:
    started = time.perf_counter()
    connection.request("GET", path, headers=headers)
    answer = connection.getresponse()
    answer.read()
    if answer.status != 200:
        raise SystemExit(f"web_clients: GET {path}: {answer.status}")
    return (time.perf_counter() - started) * 1000


def kept_alive(url: str, headers: dict[str, str]) -> None:
    connection = _connection(url)
    _timed_get(connection, "/api/v1/afp", headers)  # the connection made
    times = [_timed_get(connection, "/api/v1/afp", headers) for _ in range(KEPT_ALIVE_REQUESTS)]
    print(f"kept-alive GET /api/v1/afp: median {statistics.median(times):.2f} ms, "
          f"p99 {percentile(times, 0.99):.2f} ms ({KEPT_ALIVE_REQUESTS} requests)")


def _probe(url: str, headers: dict[str, str], seconds: float,
           results: "multiprocessing.Queue[dict[str, list[float]]]") -> None:
    times: dict[str, list[float]] = {"/": [], "/api/v1/afp": []}
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for path, taken in times.items():
            connection = _connection(url)
            taken.append(_timed_get(connection, path, headers))
            connection.close()
        time.sleep(PROBE_PAUSE_SECONDS)
    results.put(times)


async def _write(url: str, headers: dict[str, str], seconds: float,
                 clients: int) -> tuple[Counter[str], list[float]]:
    answers: Counter[str] = Counter()
    times: list[float] = []
    limits = httpx.Limits(max_connections=clients)
    async with httpx.AsyncClient(base_url=url, headers=headers, timeout=120, limits=limits) as client:
        deadline = time.monotonic() + seconds

        async def one_client(number: int) -> None:
            on = bool(number % 2)
            while time.monotonic() < deadline:
                on = not on
                started = time.perf_counter()
                answer = await client.put("/api/v1/afp/quick-disconnect", json={"on": on})
                times.append((time.perf_counter() - started) * 1000)
                retry = f" Retry-After {answer.headers['retry-after']}" if answer.status_code == 503 else ""
                answers[f"{answer.status_code}{retry}"] += 1

        await asyncio.gather(*(one_client(number) for number in range(clients)))
    return answers, times


def writers(url: str, headers: dict[str, str], seconds: float, clients: int) -> None:
    results: "multiprocessing.Queue[dict[str, list[float]]]" = multiprocessing.Queue()
    probe = multiprocessing.Process(target=_probe, args=(url, headers, seconds, results))
    probe.start()
    answers, times = asyncio.run(_write(url, headers, seconds, clients))
    probes = results.get()
    probe.join()
    print(f"{clients} writers for {seconds:g} s: {sum(answers.values())} writes answered "
          f"({', '.join(f'{count} x {status}' for status, count in sorted(answers.items()))}); "
          f"write p50 {percentile(times, 0.5):.0f} ms, p99 {percentile(times, 0.99):.0f} ms, "
          f"max {max(times):.0f} ms")
    for path, taken in probes.items():
        print(f"  meanwhile GET {path}: p50 {percentile(taken, 0.5):.1f} ms, "
              f"p99 {percentile(taken, 0.99):.1f} ms, max {max(taken):.1f} ms ({len(taken)} probes)")


def main(arguments: list[str]) -> int:
    command, url, *rest = arguments
    headers = {}
    if rest:
        headers["Authorization"] = f"Bearer {Path(rest[0]).read_text().strip()}"
    if command == "keepalive":
        kept_alive(url, headers)
    elif command == "writers":
        writers(url, headers, float(rest[1]), int(rest[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
