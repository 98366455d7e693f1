# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""apply under the settings lock: waited for within one deadline, given up with nothing called,
and let go whichever way apply ends."""

from __future__ import annotations

import fcntl
import os
import pickle
import threading
import time
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

import pytest

import kovaafp
import kovaafp._apply
from conftest import snapshot

# Short enough for a test, long enough that a holder that lets go at once is waited for.
SHORT_WAIT = 0.3


@contextmanager
def held_by_another_writer(sandbox: Path) -> Iterator[Path]:
    """The settings lock held on a descriptor of its own, as another process holds it."""
    path = sandbox / kovaafp.SETTINGS_LOCK.lstrip("/")
    path.parent.mkdir(parents=True, exist_ok=True)
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        yield path
    finally:
        os.close(descriptor)


@pytest.mark.timeout(30)
def test_a_lock_not_had_in_time_is_refused_with_nothing_called(sandbox: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(kovaafp._apply, "LOCK_WAIT_SECONDS", SHORT_WAIT)
    plan = kovaafp.plan({"quick_disconnect": True})
    with held_by_another_writer(sandbox) as path:
        assert kovaafp.settings_lock_path() == path
        files = snapshot(sandbox)
        started = time.monotonic()
        with pytest.raises(kovaafp.SettingsBusy) as busy:
            kovaafp.apply(plan)
        assert SHORT_WAIT <= time.monotonic() - started < SHORT_WAIT + 2
        assert busy.value.path == str(path) and str(path) in str(busy.value)
        # One except clause takes every failure of the binding, as for Conflict.
        assert isinstance(busy.value, kovaafp.Error) and pickle.loads(pickle.dumps(busy.value)).path == str(path)
        assert snapshot(sandbox) == files
    assert kovaafp.apply(plan).document is not None


@pytest.mark.timeout(30)
def test_a_writer_that_lets_go_within_the_wait_is_waited_for(sandbox: Path) -> None:
    plan = kovaafp.plan({"quick_disconnect": True})
    held = threading.Event()
    let_go_at: list[float] = []

    def hold() -> None:
        with held_by_another_writer(sandbox):
            held.set()
            time.sleep(SHORT_WAIT)
            let_go_at.append(time.monotonic())

    holder = threading.Thread(target=hold)
    holder.start()
    assert held.wait(10)
    applied = kovaafp.apply(plan)
    finished_at = time.monotonic()
    holder.join()
    assert finished_at > let_go_at[0], "apply ran while another writer held the lock"
    assert applied.document is not None and applied.document["quick_disconnect"] is True


@pytest.mark.timeout(60)
def test_the_lock_is_let_go_after_a_failed_apply(sandbox: Path) -> None:
    (sandbox / "usr/kova/etc/rc.atalk").chmod(0o644)
    with pytest.raises(kovaafp.PartialApply):
        kovaafp.apply(kovaafp.plan({"appletalk": {"enabled": False}}))
    descriptor = os.open(kovaafp.settings_lock_path(), os.O_RDWR)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    finally:
        os.close(descriptor)
