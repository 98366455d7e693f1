#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The AFP settings in Cockpit, in Debian's chromium: the package as `cmake --install`
# lays it out, Debian's cockpit-ws started by hand (no systemd needed), Playwright
# as the lockfile pins it (no browser of its own is downloaded).
# It makes users and a group and starts cockpit-ws as cockpit-wsinstance: run as root.
# Usage: tests/cockpit/run.sh BUILD_DIR   (screenshots go to BUILD_DIR/cockpit-screenshots,
#        the figures of the run to BUILD_DIR/cockpit-figures.json)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
if [[ $(id -u) -ne 0 ]]; then
    echo "run.sh: the Cockpit suite makes users and starts cockpit-ws: run it as root" >&2
    exit 1
fi
cd "$(dirname "${BASH_SOURCE[0]}")"
stage=$build/cockpit-stage
rm -rf "$stage" "$build/cockpit-screenshots"
cmake --install "$build" --prefix "$stage" --component cockpit >/dev/null
# The transport against the installed modules first: a page that cannot load fails here, in words.
KOVAAFP_COCKPIT_PACKAGE=$stage/share/cockpit/kovaafp \
    timeout --kill-after=10 60 node --test transport.test.mjs
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund
# node 18 has no --test-timeout of its own: a hung page fails the run in 5 minutes.
KOVAAFP_COCKPIT_PACKAGE=$stage/share/cockpit/kovaafp \
KOVAAFP_COCKPIT_SCREENSHOTS=$build/cockpit-screenshots \
KOVAAFP_COCKPIT_FIGURES=$build/cockpit-figures.json \
KOVAAFP_BUILD=$build \
    timeout --kill-after=10 300 node --test --test-concurrency=1 cockpit.test.mjs
