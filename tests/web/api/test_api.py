# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The API of kovaafp-web over a sandbox: each request, the files afterwards, each refusal."""

from pathlib import Path
from typing import Any

import httpx
import pytest

import web_sandbox
from sandbox_document import bundled_sandbox_document

HOST = web_sandbox.SHORT_HOST_NAME
SERVER_LINE_REST = (
    '-transall -uamlist uams_dhx.so,uams_dhx2.so -nouservol -savepassword '
    '-loginmesg "Welcome to kovanas" -setuplog "default log_info /var/log/afpd.log"'
)
# The web tests' sandbox runs both daemons.
BUNDLED_DOCUMENT = bundled_sandbox_document(daemons_running=True)


def sandbox_files(root: Path) -> dict[str, bytes]:
    """Every settings file of the sandbox, by path: to show that nothing changed."""
    return {
        str(path.relative_to(root)): path.read_bytes()
        for folder in ("etc", "usr/kova/etc")
        for path in sorted((root / folder).rglob("*"))
        if path.is_file() and not path.name.startswith(".")
    }


def lines_of(root: Path, relative: str) -> list[str]:
    return (root / relative).read_text().splitlines()


def test_the_document_shows_the_bundled_sandbox(client: httpx.Client) -> None:
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 200
    assert answer.json() == BUNDLED_DOCUMENT


# (request, body, file, line the file holds afterwards, where the document shows it, value)
CHANGES = [
    ("PUT", "afp/quick-disconnect", {"on": True}, "etc/afp.conf", "disconnect time= 0",
     ("quick_disconnect",), True),
    ("PUT", "afp/appletalk", {"enabled": False, "zone": "Sales"}, "etc/kovainfo.conf",
     'AppleTalk="no"', ("appletalk", "enabled"), False),
    ("PUT", "afp/appletalk", {"enabled": True, "zone": "Support"}, "usr/kova/etc/afpd.conf",
     f"{HOST}:AFPServer@Support {SERVER_LINE_REST}", ("appletalk", "server_zone"), "Support"),
    ("PUT", "afp/server-zone", {"zone": "Lab"}, "usr/kova/etc/afpd.conf",
     f"{HOST}:AFPServer@Lab {SERVER_LINE_REST}", ("appletalk", "server_zone"), "Lab"),
    ("PUT", "afp/server-zone", {"zone": ""}, "usr/kova/etc/afpd.conf",
     f"{HOST} {SERVER_LINE_REST}", ("appletalk", "server_zone"), ""),
    ("PUT", "afp/time-machine", {"share": "Backups"}, "etc/kova/timemachine.conf",
     "afp_share=Backups", ("time_machine", "share"), "Backups"),
    ("POST", "afp/apply", {"time_machine_share": "TimeMachine"}, "etc/kova/timemachine.conf",
     "afp_share=TimeMachine", ("time_machine", "share"), "TimeMachine"),
    ("PUT", "bonjour", {"enabled": True}, "etc/kova/units/bonjour.state", "enabled=yes",
     ("bonjour", "enabled"), True),
]


@pytest.mark.parametrize(("method", "path", "body", "file", "line", "where", "value"), CHANGES,
                         ids=[f"{c[0]} {c[1]} {c[2]}" for c in CHANGES])
def test_a_change_writes_its_file_and_answers_the_whole_document(
        client: httpx.Client, sandbox: Path, method: str, path: str, body: dict[str, Any],
        file: str, line: str, where: tuple[str, ...], value: Any) -> None:
    answer = client.request(method, f"/api/v1/{path}", json=body)
    assert answer.status_code == 200, answer.text
    assert line in lines_of(sandbox, file)
    document = answer.json()
    shown = document
    for key in where:
        shown = shown[key]
    assert shown == value
    document.pop("changed", None)
    assert document == client.get("/api/v1/afp").json()


def test_the_zone_marked_current_follows_the_server_zone(client: httpx.Client) -> None:
    zones = client.put("/api/v1/afp/server-zone", json={"zone": "Marketing"}).json()["appletalk"]
    assert [zone["name"] for zone in zones["zones"] if zone["current"]] == ["Marketing"]


def test_switching_appletalk_restarts_both_daemons(client: httpx.Client, sandbox: Path) -> None:
    before = web_sandbox.daemon_pids(sandbox)
    assert set(before) == {"afpd", "atalkd"}

    off = client.put("/api/v1/afp/appletalk", json={"enabled": False, "zone": "Lab"})
    assert off.status_code == 200, off.text
    assert off.json()["appletalk"]["running"] is False
    assert set(web_sandbox.daemon_pids(sandbox)) == {"afpd"}

    on = client.put("/api/v1/afp/appletalk", json={"enabled": True, "zone": "Lab"})
    assert on.json()["appletalk"]["running"] is True
    after = web_sandbox.daemon_pids(sandbox)
    assert after.keys() == before.keys()
    assert all(after[name] != before[name] for name in before)


def test_an_unchanged_appletalk_switch_restarts_only_the_afp_server(
        client: httpx.Client, sandbox: Path) -> None:
    before = web_sandbox.daemon_pids(sandbox)
    answer = client.put("/api/v1/afp/appletalk", json={"enabled": True, "zone": "Sales"})
    assert answer.status_code == 200, answer.text
    after = web_sandbox.daemon_pids(sandbox)
    assert after["atalkd"] == before["atalkd"]
    assert after["afpd"] != before["afpd"]


def test_a_null_share_deletes_the_current_one_and_then_finds_nothing_to_do(
        client: httpx.Client, sandbox: Path) -> None:
    client.put("/api/v1/afp/time-machine", json={"share": "Backups"})
    deleted = client.put("/api/v1/afp/time-machine", json={"share": None})
    assert deleted.status_code == 200, deleted.text
    assert deleted.json()["time_machine"]["share"] is None
    assert "afp_enabled=no" in lines_of(sandbox, "etc/kova/timemachine.conf")

    files = sandbox_files(sandbox)
    again = client.put("/api/v1/afp/time-machine", json={"share": None})
    assert again.status_code == 200
    assert sandbox_files(sandbox) == files


def test_applying_a_null_share_changes_nothing(client: httpx.Client, sandbox: Path) -> None:
    files = sandbox_files(sandbox)
    answer = client.post("/api/v1/afp/apply", json={"time_machine_share": None})
    assert answer.status_code == 200
    assert answer.json() == BUNDLED_DOCUMENT
    assert sandbox_files(sandbox) == files


def test_bonjour_tells_whether_it_switched_and_logs_the_switch(client: httpx.Client) -> None:
    first = client.put("/api/v1/bonjour", json={"enabled": True}).json()
    second = client.put("/api/v1/bonjour", json={"enabled": True}).json()
    off = client.put("/api/v1/bonjour", json={"enabled": False}).json()
    assert (first["changed"], second["changed"], off["changed"]) == (True, False, True)
    assert (first["bonjour"], off["bonjour"]) == ({"enabled": True}, {"enabled": False})

    events = client.get("/api/v1/events").json()["events"]
    assert [(event["code"], event["action"]) for event in events] == [
        ("0x11800509", "switched off"), ("0x11800508", "switched on")]
    assert events[0]["texts"] == ["Bonjour Printer Broadcast", "", "", ""]
    assert (events[0]["a"], events[0]["b"]) == (2, 1)


def entry(code: int, text: str) -> str:
    return f"2026-01-0{code % 10}T10:00:00Z\t2\t1\t0x{code:08X}\t{text}\t\t\t\n"


def write_event_log(root: Path, log: str) -> None:
    log_file = root / "var/log/kova/events.log"
    log_file.parent.mkdir(parents=True, exist_ok=True)
    log_file.write_text(log)


# (what the log holds, the limit, the codes and first texts expected, newest first)
EVENT_LOGS = [
    ("", 50, []),
    (entry(1, "one") + entry(2, "two") + entry(3, "three"), 50,
     [(3, "three"), (2, "two"), (1, "one")]),
    (entry(1, "one") + entry(2, "two") + entry(3, "three"), 2, [(3, "three"), (2, "two")]),
    (entry(1, "one") + "2026-01-02T10:00:00Z\t2\t1\t0x0000", 50, [(1, "one")]),  # still written
    (entry(1, "one") + "not an entry\n" + entry(2, "two"), 50, [(2, "two"), (1, "one")]),
    (entry(1, "one") + entry(2, "two") + "not an entry\n", 2, [(2, "two"), (1, "one")]),
    (entry(1, "tab\\there \\\\ \\x01 caf\\xC3\\xA9"), 50, [(1, "tab\there \\ \x01 café")]),
]


@pytest.mark.parametrize(("log", "limit", "expected"), EVENT_LOGS)
def test_the_event_log_reads_newest_first(client: httpx.Client, sandbox: Path, log: str,
                                          limit: int, expected: list[tuple[int, str]]) -> None:
    write_event_log(sandbox, log)
    answer = client.get("/api/v1/events", params={"limit": limit})
    assert answer.status_code == 200
    events = answer.json()["events"]
    assert [(int(event["code"], 16), event["texts"][0]) for event in events] == expected


def test_a_long_event_log_is_read_from_its_end(client: httpx.Client, sandbox: Path) -> None:
    write_event_log(sandbox, "".join(entry(n, f"entry {n} " + "x" * 200) for n in range(2000)))
    events = client.get("/api/v1/events", params={"limit": 1000}).json()["events"]
    assert [int(event["code"], 16) for event in events] == list(range(1999, 999, -1))


def test_without_a_log_there_are_no_events(client: httpx.Client) -> None:
    assert client.get("/api/v1/events").json() == {"events": []}


def test_a_zone_name_that_is_not_utf8_goes_back_byte_for_byte(
        client: httpx.Client, sandbox: Path) -> None:
    mac_roman_zone = b"Caf\x8e\xa5\xff"
    atalkd = sandbox / "usr/kova/etc/atalkd.conf"
    atalkd.write_bytes(atalkd.read_bytes() + b"eth1 -phase 2 -zone " + mac_roman_zone + b"\n")

    answer = client.get("/api/v1/afp")
    assert b"\\udc8e" in answer.content  # escaped, not lost
    names = [zone["name"] for zone in answer.json()["appletalk"]["zones"]]
    zone = mac_roman_zone.decode("utf-8", "surrogateescape")
    assert zone in names

    stored = client.put("/api/v1/afp/server-zone", json={"zone": zone})
    assert stored.status_code == 200, stored.text
    server_line = (sandbox / "usr/kova/etc/afpd.conf").read_bytes().splitlines()[-1]
    assert server_line.startswith(HOST.encode() + b":AFPServer@" + mac_roman_zone + b" ")
    assert stored.json()["appletalk"]["server_zone"] == zone


MAC_ROMAN_SHARE = b"Caf\x8e"  # stored by another program in an old encoding
SHOWN_SHARE = MAC_ROMAN_SHARE.decode("utf-8", "surrogateescape")

# (method, path, body; SHOWN_SHARE stands for the share as the GET showed it, the AFP lines after)
SHARE_MENDS = [
    ("PATCH", "afp", {"time_machine": {"share": "Café"}}, [b"afp_enabled=yes", "afp_share=Café".encode()]),
    ("PATCH", "afp", {"time_machine": {"share": None}}, [b"afp_enabled=no"]),
    ("PUT", "afp/time-machine", {"share": "Café"}, [b"afp_enabled=yes", "afp_share=Café".encode()]),
    ("PUT", "afp/time-machine", {"share": None}, [b"afp_enabled=no"]),
    # The page's own apply with the share it showed: the same bytes, nothing to do.
    ("POST", "afp/apply", {"time_machine_share": SHOWN_SHARE}, [b"afp_enabled=yes", b"afp_share=" + MAC_ROMAN_SHARE]),
]


@pytest.mark.parametrize(("method", "path", "body", "lines"), SHARE_MENDS,
                         ids=[f"{m[0]} {m[1]} {m[2]}" for m in SHARE_MENDS])
def test_a_stored_share_that_is_not_utf8_is_shown_and_can_be_mended(
        client: httpx.Client, sandbox: Path, method: str, path: str, body: dict[str, Any],
        lines: list[bytes]) -> None:
    settings = sandbox / "etc/kova/timemachine.conf"
    settings.write_bytes(settings.read_bytes().replace(b"afp_enabled=no", b"afp_enabled=yes")
                         + b"afp_share=" + MAC_ROMAN_SHARE + b"\n")
    shown = client.get("/api/v1/afp")
    assert shown.status_code == 200, shown.text
    assert b'"share":"Caf\\udc8e"' in shown.content  # escaped as zone names are, not lost
    assert shown.json() == {**BUNDLED_DOCUMENT, **{"time_machine": {"share": SHOWN_SHARE}}}
    answer = client.request(method, f"/api/v1/{path}", json=body, headers={"If-Match": shown.headers["ETag"]})
    assert answer.status_code == 200, answer.text
    assert [line for line in settings.read_bytes().splitlines() if line.startswith(b"afp_")] == lines


# (what is broken, the part it hides, the call that fails)
UNREADABLE_PARTS = [
    ("a stored share with a control character", "time_machine", "KOVAAFPTimeMachineGet"),
    ("an afp.conf that is a folder", "quick_disconnect", "KOVAAFPDisconnectQuickGet"),
]


def break_part(sandbox: Path, part: str) -> None:
    if part == "time_machine":
        stored = sandbox / "etc/kova/timemachine.conf"
        stored.write_bytes(stored.read_bytes().replace(b"afp_enabled=no", b"afp_enabled=yes")
                           + b"afp_share=Time\x01Machine\n")
    else:
        (sandbox / "etc/afp.conf").unlink()
        (sandbox / "etc/afp.conf").mkdir()


@pytest.mark.parametrize(("broken", "part", "function"), UNREADABLE_PARTS,
                         ids=[u[0] for u in UNREADABLE_PARTS])
def test_a_part_that_cannot_be_read_is_named_and_the_rest_still_shown(
        client: httpx.Client, sandbox: Path, broken: str, part: str, function: str) -> None:
    break_part(sandbox, part)
    answer = client.get("/api/v1/afp")
    assert answer.status_code == 200, answer.text
    shown = answer.json()
    [unreadable] = shown.pop("unreadable")
    assert (unreadable["part"], unreadable["function"]) == (part, function)
    assert unreadable["last_error"] == 0x0E01 and function in unreadable["message"]
    assert shown == {**BUNDLED_DOCUMENT, **{part: None}}
    assert "etag" not in answer.headers  # no change can be based on a part unread
    # A change needs the whole document: it is refused, and nothing is written.
    files = sandbox_files(sandbox)
    refused = client.patch("/api/v1/afp", json={"bonjour": {"enabled": True}}, headers={"If-Match": "*"})
    assert refused.status_code == 500 and refused.json()["error"]["function"] == function
    assert sandbox_files(sandbox) == files


# --- refusals ---------------------------------------------------------------------------

def put_quick_disconnect(server: web_sandbox.Server, headers: dict[str, str]) -> httpx.Response:
    return httpx.put(f"{server.url}api/v1/afp/quick-disconnect", json={"on": True},
                     headers=headers, timeout=30)


def with_token(server: web_sandbox.Server, headers: dict[str, str]) -> dict[str, str]:
    """headers, "{own}" in them standing for the server's own origin, then the server's token."""
    own = server.url.rstrip("/")
    return {**{name: value.format(own=own) for name, value in headers.items()}, **server.authorization}


def last_character_changed(token: str) -> str:
    return token[:-1] + ("A" if token[-1] != "A" else "B")


@pytest.mark.parametrize("authorization", [
    None, "Bearer", "Bearer wrong-token", "Basic dXNlcjpwYXNz", "bearer {token}",
    "Bearer {token}x", "Bearer  {token}", "{token}", "Bearer {prefix}", "Bearer {changed}",
])
def test_a_missing_or_wrong_token_gets_401(server: web_sandbox.Server, sandbox: Path,
                                           authorization: str | None) -> None:
    files = sandbox_files(sandbox)
    headers = {} if authorization is None else {"Authorization": authorization.format(
        token=server.token, prefix=server.token[:-1], changed=last_character_changed(server.token))}
    for answer in (put_quick_disconnect(server, headers),
                   httpx.get(f"{server.url}api/v1/afp", headers=headers),
                   httpx.get(f"{server.url}api/v1/openapi.json", headers=headers)):
        assert answer.status_code == 401
        assert answer.headers["WWW-Authenticate"] == "Bearer"
    assert sandbox_files(sandbox) == files


def test_the_token_in_a_cookie_is_no_token(server: web_sandbox.Server) -> None:
    cookie = httpx.get(f"{server.url}api/v1/afp", cookies={"token": server.token})
    assert cookie.status_code == 401


# Queries that carry a token, in every form a server might read one from.
TOKEN_QUERIES = [
    "token={token}&x=1",
    "x=1&access_token={token}",
    "TOKEN={token}",
    "a=1;access_token={token}",  # the other separator
    "a=1&%61ccess_token={token}",  # a name escaped
    "q={token}",  # the token itself, under any name
    "q=%{escaped_token}",
]


@pytest.mark.parametrize("query", TOKEN_QUERIES)
def test_a_token_in_the_query_is_refused_and_kept_out_of_the_log(
        server: web_sandbox.Server, query: str) -> None:
    escaped = "%".join(f"{byte:02X}" for byte in server.token.encode())
    sent = query.format(token=server.token, escaped_token=escaped)
    answer = httpx.get(f"{server.url}api/v1/afp?{sent}", headers=server.authorization)
    assert answer.status_code == 400
    assert "Authorization header" in answer.json()["detail"]
    server.stop()  # the access lines are written in batches; the last at the end
    log = server.log.read_text()
    assert '"GET /api/v1/afp HTTP/1.1" 400' in log
    assert server.token not in log


@pytest.mark.parametrize("headers", [
    {"Origin": "http://attacker.example"},
    {"Origin": "null"},
    {"Origin": "http://127.0.0.1:1"},
    {"Sec-Fetch-Site": "cross-site"},
    {"Sec-Fetch-Site": "cross-site", "Origin": "{own}"},
])
def test_a_request_from_another_site_gets_403_even_with_the_token(
        server: web_sandbox.Server, sandbox: Path, headers: dict[str, str]) -> None:
    files = sandbox_files(sandbox)
    sent = with_token(server, headers)
    assert put_quick_disconnect(server, sent).status_code == 403
    assert httpx.get(server.url, headers=sent).status_code == 403
    assert sandbox_files(sandbox) == files


@pytest.mark.parametrize("headers", [
    {"Origin": "{own}"}, {"Sec-Fetch-Site": "same-origin", "Origin": "{own}"},
    {"Sec-Fetch-Site": "none"},
])
def test_a_request_of_the_page_itself_passes(server: web_sandbox.Server,
                                             headers: dict[str, str]) -> None:
    assert put_quick_disconnect(server, with_token(server, headers)).status_code == 200


BODY_LIMIT = 64 * 1024


def padded_body(size: int) -> bytes:
    """A valid change of the quick-disconnect setting, padded with blanks to size bytes."""
    body = b'{"on": true}'
    return body + b" " * (size - len(body))


@pytest.mark.parametrize("chunked", [False, True], ids=["content-length", "chunked"])
def test_a_body_over_64_kib_gets_413_and_one_of_64_kib_passes(
        client: httpx.Client, sandbox: Path, chunked: bool) -> None:
    def send(body: bytes) -> httpx.Response:
        content: Any = iter([body[:1000], body[1000:]]) if chunked else body
        return client.put("/api/v1/afp/quick-disconnect", content=content,
                          headers={"Content-Type": "application/json"})

    files = sandbox_files(sandbox)
    assert send(padded_body(BODY_LIMIT + 1)).status_code == 413
    assert sandbox_files(sandbox) == files
    assert send(padded_body(BODY_LIMIT)).status_code == 200
    assert "disconnect time= 0" in lines_of(sandbox, "etc/afp.conf")


# (request, body) that the API refuses with 422, calling nothing
INVALID_REQUESTS = [
    ("PUT", "afp/quick-disconnect", {"on": "yes"}),
    ("PUT", "afp/quick-disconnect", {"on": 1}),
    ("PUT", "afp/quick-disconnect", {}),
    ("PUT", "afp/quick-disconnect", {"on": True, "off": False}),
    ("PUT", "afp/quick-disconnect", [True]),
    ("PUT", "afp/appletalk", {"enabled": True}),
    ("PUT", "afp/appletalk", {"enabled": "no", "zone": "Sales"}),
    ("PUT", "afp/appletalk", {"enabled": True, "zone": 5}),
    ("PUT", "afp/appletalk", {"enabled": True, "zone": "Sal\u0000es"}),
    ("PUT", "afp/server-zone", {"zone": None}),
    ("PUT", "afp/server-zone", {"zone": "Sal\u0000es"}),
    ("PUT", "afp/time-machine", {}),
    ("PUT", "afp/time-machine", {"share": 7}),
    ("PUT", "afp/time-machine", {"share": "Time\u0000Machine"}),
    ("POST", "afp/apply", {}),
    ("POST", "afp/apply", {"time_machine_share": ["TimeMachine"]}),
    ("POST", "afp/apply", {"time_machine_share": "Time\u0000Machine"}),
    ("PUT", "bonjour", {"enabled": None}),
    ("PUT", "bonjour", {"enabled": "true"}),
]


@pytest.mark.parametrize(("method", "path", "body"), INVALID_REQUESTS,
                         ids=[f"{r[0]} {r[1]} {r[2]!r}" for r in INVALID_REQUESTS])
def test_invalid_input_gets_422_and_changes_nothing(
        client: httpx.Client, sandbox: Path, method: str, path: str, body: Any) -> None:
    files = sandbox_files(sandbox)
    pids = web_sandbox.daemon_pids(sandbox)
    answer = client.request(method, f"/api/v1/{path}", json=body)
    assert answer.status_code == 422, answer.text
    assert answer.json()["detail"]
    assert sandbox_files(sandbox) == files
    assert web_sandbox.daemon_pids(sandbox) == pids


@pytest.mark.parametrize(("body", "status"), [
    (b"{enabled: true", 400), (b'{"enabled": true', 400), (b"[true]", 422), (b'"enabled"', 422)])
def test_a_body_that_is_no_json_gets_400_and_json_of_another_shape_422(
        client: httpx.Client, sandbox: Path, body: bytes, status: int) -> None:
    files = sandbox_files(sandbox)
    answer = client.put("/api/v1/bonjour", content=body, headers={"Content-Type": "application/json"})
    assert answer.status_code == status, answer.text
    assert sandbox_files(sandbox) == files


@pytest.mark.parametrize("limit", ["0", "1001", "-1", "many"])
def test_an_event_limit_out_of_range_gets_422(client: httpx.Client, limit: str) -> None:
    assert client.get("/api/v1/events", params={"limit": limit}).status_code == 422


def test_a_failed_library_call_gets_409_with_the_export_and_its_last_error(
        client: httpx.Client, sandbox: Path) -> None:
    afp_conf = sandbox / "etc/afp.conf"
    afp_conf.unlink()
    afp_conf.mkdir()  # neither read nor replaced
    answer = client.put("/api/v1/afp/quick-disconnect", json={"on": True})
    assert answer.status_code == 409, answer.text
    error = answer.json()["error"]
    assert error["function"] == "KOVAAFPDisconnectQuickSet"
    assert error["result"] == -1
    assert isinstance(error["last_error"], int)
    assert error["message"]


def test_a_failed_zone_write_gets_409_and_leaves_the_file(client: httpx.Client,
                                                          sandbox: Path) -> None:
    afpd_conf = sandbox / "usr/kova/etc/afpd.conf"
    afpd_conf.write_text("# no server line\n")
    answer = client.put("/api/v1/afp/server-zone", json={"zone": "Sales"})
    assert answer.status_code == 409, answer.text
    assert answer.json()["error"]["function"] == "KOVAAppleSetZoneValue"
    assert afpd_conf.read_text() == "# no server line\n"


def test_the_page_and_its_files_need_no_token(server: web_sandbox.Server) -> None:
    page = httpx.get(server.url)
    assert page.status_code == 200
    assert "default-src 'self'" in page.headers["Content-Security-Policy"]
    assert httpx.get(f"{server.url}main.js").headers["Content-Type"].startswith(
        ("text/javascript", "application/javascript"))


@pytest.mark.parametrize("path", ["../kovaafp_web/app.py", "%2e%2e/app.py", "..%2fapp.py",
                                  "../../../../etc/passwd"])
def test_nothing_outside_the_page_folder_is_served(server: web_sandbox.Server, path: str) -> None:
    with httpx.Client() as raw:
        answer = raw.send(raw.build_request("GET", f"{server.url}{path}"))
    assert answer.status_code == 404
