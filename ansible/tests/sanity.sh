#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# ansible-test's sanity tests on the collection, offline: every test runs as
# ansible-test runs it, with its own settings, but with the distribution's
# packages (pylint, pycodestyle, yamllint, python3-voluptuous, shellcheck)
# instead of those it would fetch with pip (see sanity_offline.py).
#
# ansible-test takes the collection's name from its path, so a copy is tested
# under a temporary ansible_collections/kova/afp.
#
# Usage: ansible/tests/sanity.sh [ansible-test sanity options, e.g. --test pylint]
set -euo pipefail

collection=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3
python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/ansible_collections/kova/afp
mkdir -p "$copy"
# Leftovers of earlier runs of the tests are no part of the collection.
tar -C "$collection" --exclude=__pycache__ --exclude=.pytest_cache --exclude=./tests/output -cf - . |
    tar -C "$copy" -xf -

cd "$copy"
# The environments ansible-test makes go to ~/.ansible/test: a home of this run's own.
HOME=$work/home "$python" "$collection/tests/sanity_offline.py" sanity --local --python "$python_version" \
    --color no "$@"
