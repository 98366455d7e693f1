#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The browser tests of the settings page: Playwright as the lockfile pins it (no
# browser of its own is downloaded), driving Debian's chromium.
# Usage: tests/web/browser/run.sh BUILD_DIR   (screenshots go to BUILD_DIR/web-screenshots)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund
rm -rf "$build/web-screenshots" # only this run's states, none left from an older page
# The whole run takes about 20 s: a hung page fails it in 5 minutes (node 18 has no
# --test-timeout of its own).
KOVAAFP_BUILD=$build KOVAAFP_WEB_SCREENSHOTS=$build/web-screenshots \
    timeout --kill-after=10 300 node --test --test-concurrency=1 page.test.mjs
