#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Checks that every tracked C and C++ file is formatted as .clang-format says
# (clang-format 14); prints the offending lines and fails otherwise.
# Usage: scripts/check-format.sh    (fix with: clang-format -i FILE...)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
if [[ ${#sources[@]} -eq 0 ]]; then
    echo "check-format: no tracked C or C++ files found" >&2
    exit 1
fi
clang-format --dry-run -Werror "${sources[@]}"
echo "check-format: ${#sources[@]} files formatted as .clang-format says"
