#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The table of last errors in docs/command.md holds exactly the rows of
# data/last_errors.tsv, in its order. Usage: last_error_docs_test.sh <tsv> <command.md>
set -u
table=$1
docs=$2
expected=$(grep -v '^#' "$table" | awk -F'\t' 'NF == 2 { printf "| `%s` | %s |\n", $1, $2 }')
documented=$(sed -n '/^<!-- last errors: from data\/last_errors.tsv -->$/,/^$/p' "$docs" | grep '^| `0x')
if [ -z "$expected" ] || [ "$expected" != "$documented" ]; then
    echo "FAIL: the last-error table of $docs differs from $table" >&2
    diff <(echo "$expected") <(echo "$documented") >&2
    exit 1
fi
echo "the last-error table of the docs is the table of $table"
