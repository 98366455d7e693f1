# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Changes one at a time, through a helper in the test's own process, over a binding slowed on purpose."""

import asyncio
import threading
import time
from typing import Any, Iterator

import anyio.to_thread
import httpx
import kovaafp
import pytest

from in_process_helper import front_and_helper
from kovaafp_web import settings_changes

CHANGE_SECONDS = 0.2


class SlowBinding:
    """The quick-disconnect setting, each change taking CHANGE_SECONDS, its overlaps counted."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.value = False
        self.running = 0
        self.most_at_once = 0

    def set_quick_disconnect(self, on: bool) -> None:
        with self.lock:
            self.running += 1
            self.most_at_once = max(self.most_at_once, self.running)
        time.sleep(CHANGE_SECONDS / 2)
        self.value = on
        time.sleep(CHANGE_SECONDS / 2)  # another change here would be seen by this answer
        with self.lock:
            self.running -= 1

    def settings_document(self) -> dict[str, Any]:
        return {"quick_disconnect": self.value, "appletalk": {
                    "enabled": True, "running": True, "server_zone": "", "zones": []},
                "time_machine": {"share": None}, "bonjour": {"enabled": False}}


@pytest.fixture
def binding(monkeypatch: pytest.MonkeyPatch) -> Iterator[SlowBinding]:
    slow = SlowBinding()
    monkeypatch.setattr(kovaafp, "set_quick_disconnect", slow.set_quick_disconnect)
    monkeypatch.setattr(kovaafp, "settings_document", slow.settings_document)
    yield slow


client = front_and_helper


def answer_to(method: str, path: str, **request: Any) -> httpx.Response:
    """The answer of a fresh application to one request."""
    async def send() -> httpx.Response:
        async with client() as api:
            return await api.request(method, path, **request)

    return asyncio.run(send())


def test_overlapping_changes_run_one_at_a_time_and_each_answer_is_its_own(
        binding: SlowBinding) -> None:
    async def overlap() -> None:
        # Two worker threads only: waiting changes must not hold them, or the
        # page's file would wait behind the changes.
        anyio.to_thread.current_default_thread_limiter().total_tokens = 2
        async with client() as api:
            changes = [asyncio.create_task(
                api.put("/api/v1/afp/quick-disconnect", json={"on": on}))
                for on in [True, False] * 4]
            await asyncio.sleep(CHANGE_SECONDS)  # the first runs, the others wait
            page_started = time.monotonic()
            page = await api.get("/")
            page_seconds = time.monotonic() - page_started
            changes_left = sum(not change.done() for change in changes)
            answers = await asyncio.gather(*changes)
        assert page.status_code == 200
        assert changes_left >= 4, "the page was answered after the changes, not beside them"
        assert page_seconds < CHANGE_SECONDS * 4
        assert binding.most_at_once == 1
        for on, answer in zip([True, False] * 4, answers):
            assert answer.status_code == 200, answer.text
            assert answer.json()["quick_disconnect"] is on

    asyncio.run(overlap())


def test_a_full_queue_is_answered_503_with_retry_after(
        binding: SlowBinding, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(settings_changes, "MAX_QUEUED_CHANGES", 2)

    async def crowd() -> list[httpx.Response]:
        async with client() as api:
            return list(await asyncio.gather(*(
                api.put("/api/v1/afp/quick-disconnect", json={"on": True}) for _ in range(4))))

    statuses = sorted(answer.status_code for answer in asyncio.run(crowd()))
    assert statuses == [200, 200, 503, 503]
    assert binding.most_at_once == 1


def test_a_fault_in_the_back_end_is_500_without_its_traceback(
        monkeypatch: pytest.MonkeyPatch) -> None:
    def broken(on: bool) -> None:
        raise RuntimeError("SECRET-DETAIL of the fault")

    monkeypatch.setattr(kovaafp, "set_quick_disconnect", broken)

    # The helper logs the fault with its traceback; the front is told only that it failed.
    async def answered() -> httpx.Response:
        async with front_and_helper(raise_app_exceptions=False) as api:
            return await api.put("/api/v1/afp/quick-disconnect", json={"on": True})

    answer = asyncio.run(answered())
    assert answer.status_code == 500
    assert b"SECRET-DETAIL" not in answer.content
    assert answer.headers["Referrer-Policy"] == "no-referrer"


def test_a_value_the_binding_refuses_in_a_change_gets_422_naming_the_field_and_the_export(
        binding: SlowBinding, monkeypatch: pytest.MonkeyPatch) -> None:
    def refusing(on: bool) -> None:
        raise kovaafp.RefusedValue("quick_disconnect", "the words of the rule")

    monkeypatch.setattr(kovaafp, "set_quick_disconnect", refusing)

    answer = answer_to("PUT", "/api/v1/afp/quick-disconnect", json={"on": True})
    assert answer.status_code == 422
    # The route's body field, not the document's path: the client sent "on".
    assert answer.json() == {"detail": [{
        "loc": ["body", "on"], "type": "value_error",
        "msg": "the words of the rule (refused before KOVAAFPDisconnectQuickSet was called)"}]}


# (last error, the status it is answered with)
FAILURES = [(None, 409), (0x0E03, 409), (0x0E09, 409), (0x0400, 503), (0x0E05, 503),
            (0x0E01, 500), (0x0D00, 500), (0x7777, 409)]


@pytest.mark.parametrize(("last_error", "status"), FAILURES)
def test_a_failed_call_is_answered_by_its_last_error(
        monkeypatch: pytest.MonkeyPatch, last_error: int | None, status: int) -> None:
    def failing(on: bool) -> None:
        raise kovaafp.Error("KOVAAFPDisconnectQuickSet", -1, last_error)

    monkeypatch.setattr(kovaafp, "set_quick_disconnect", failing)

    answer = answer_to("PUT", "/api/v1/afp/quick-disconnect", json={"on": True})
    assert answer.status_code == status
    assert answer.json()["error"]["last_error"] == last_error
    assert ("retry-after" in answer.headers) == (status == 503)


def test_a_read_answers_with_the_settings_after_its_request_came(
        binding: SlowBinding, monkeypatch: pytest.MonkeyPatch) -> None:
    # The first read takes its value at once and answers a second later: a
    # request that came after a change must not be given that read's value.
    delays = [1.0]

    def slow_first_read() -> dict[str, Any]:
        document = binding.settings_document()
        time.sleep(delays.pop() if delays else 0)
        return document

    monkeypatch.setattr(kovaafp, "settings_document", slow_first_read)

    async def read_change_read() -> tuple[httpx.Response, httpx.Response]:
        async with client() as api:
            first = asyncio.create_task(api.get("/api/v1/afp"))
            await asyncio.sleep(0.2)
            changed = await api.put("/api/v1/afp/quick-disconnect", json={"on": True})
            assert changed.json()["quick_disconnect"] is True
            assert not first.done()
            second = await api.get("/api/v1/afp")
            return await first, second

    first, second = asyncio.run(read_change_read())
    assert first.json()["quick_disconnect"] is False
    assert second.json()["quick_disconnect"] is True


@pytest.mark.parametrize(("last_error", "status"), [(0x0E03, 409), (0x0E05, 503), (0x0E01, 500)])
def test_a_failed_read_of_the_settings_is_answered_as_any_failed_call(
        monkeypatch: pytest.MonkeyPatch, last_error: int, status: int) -> None:
    # GET /api/v1/afp is answered before routing; its failures must still be the route's.
    def failing() -> None:
        raise kovaafp.Error("KOVAAppleZoneGet", -1, last_error)

    monkeypatch.setattr(kovaafp, "settings_document", failing)
    monkeypatch.setattr(kovaafp, "settings_document_in_parts", failing)  # no part can be read

    answer = answer_to("GET", "/api/v1/afp")
    assert answer.status_code == status, answer.text
    assert answer.json()["error"]["function"] == "KOVAAppleZoneGet"
    assert "etag" not in answer.headers
    assert answer.headers["Referrer-Policy"] == "no-referrer"


def test_the_settings_read_answers_its_document_with_its_etag_and_the_security_headers(
        binding: SlowBinding) -> None:
    answer = answer_to("GET", "/api/v1/afp")
    assert answer.status_code == 200
    assert answer.json() == binding.settings_document()
    assert answer.headers["ETag"].startswith(f'"{kovaafp.revision(binding.settings_document())}-')
    assert answer.headers["Content-Type"] == "application/json"
    assert answer.headers["Content-Security-Policy"].startswith("default-src 'self'")
    assert answer.headers["X-Content-Type-Options"] == "nosniff"
