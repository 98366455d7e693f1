# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The page as kovaafp-web serves it: index.html with the table of the settings' fields."""

import json
import re
import subprocess
import sys
from pathlib import Path

import httpx
import pytest
from kovaafp import page_fields
from kovaafp._fields import settings_fields_as_json

import web_sandbox

TABLE_ELEMENT = re.compile(r'<script type="application/json" id="settings-fields">(.*?)</script>', re.S)


@pytest.mark.parametrize("path", ["/", "/index.html"])
def test_the_page_is_served_with_the_field_table_inlined(server: web_sandbox.Server, path: str) -> None:
    answer = httpx.get(server.url.rstrip("/") + path, timeout=30)
    assert answer.status_code == 200
    assert answer.headers["content-type"].startswith("text/html")
    inlined = TABLE_ELEMENT.findall(answer.text)
    assert len(inlined) == 1, answer.text
    assert json.loads(inlined[0]) == settings_fields_as_json()
    # The page's other files are served as they lie.
    script = httpx.get(server.url + "main.js", timeout=30)
    assert script.status_code == 200 and "PageState" in script.text


def test_no_text_of_the_table_can_end_its_element(monkeypatch: pytest.MonkeyPatch) -> None:
    hostile = [{"path": "a.b", "label": "</script><script>alert(1)</script><!-- & -->"}]
    monkeypatch.setattr(page_fields, "settings_fields_as_json", lambda: hostile)
    page = page_fields.page_with_settings_fields(f"<head>{page_fields.PLACEHOLDER}</head>")
    assert page.count("</script>") == 1 and "<!--" not in page
    assert json.loads(TABLE_ELEMENT.findall(page)[0]) == hostile


@pytest.mark.parametrize("page", ["<head></head>", f"{page_fields.PLACEHOLDER}{page_fields.PLACEHOLDER}"])
def test_a_page_without_one_place_for_the_table_is_refused(page: str) -> None:
    with pytest.raises(ValueError, match="settings-fields"):
        page_fields.page_with_settings_fields(page)


def test_the_page_is_made_without_loading_the_library() -> None:
    made = (
        "import sys\n"
        "from pathlib import Path\n"
        "from kovaafp_web.page_files import PageFiles\n"
        "PageFiles(Path(sys.argv[1]))\n"
        "loaded = [line for line in open('/proc/self/maps') if 'libkovaafp' in line]\n"
        "assert not loaded, loaded\n"
    )
    folder = web_sandbox.REPOSITORY / "python" / "kovaafp_web" / "page"
    subprocess.run([sys.executable, "-c", made, str(folder)], check=True, timeout=60,
                   env={"PYTHONPATH": str(web_sandbox.REPOSITORY / "python"), "PATH": "/usr/bin:/bin"})
