#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Copies the working tree as git sees it (tracked files and new ones that it
# does not ignore, as they are on disk) into DEST, for a build that must leave
# the tree itself alone.
#
# Usage: scripts/copy-tree.sh DEST
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: copy-tree.sh DEST" >&2; exit 2; }
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
# A tracked file deleted in the tree is left out, as the tree has it.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    tar --create --file=- --null --files-from=- --ignore-failed-read 2>/dev/null) |
    tar --extract --file=- --directory="$1"
