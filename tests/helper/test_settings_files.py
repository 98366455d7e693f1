# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's watch looks at the files the web back end's watch does."""

from kovaafp_helper.settings_files import SETTINGS_FILES
from kovaafp_web.plan_routes import SETTINGS_FILES as WEB_SETTINGS_FILES


def test_the_watched_files_are_the_web_watchs() -> None:
    assert SETTINGS_FILES == WEB_SETTINGS_FILES
