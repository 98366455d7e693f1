#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The tables of value rules in the docs hold exactly the rows of data/value_rules.tsv, in
# its order. Usage: value_rules_docs_test.sh <tsv> <doc.md>...
set -u
table=$1
shift
expected=$(grep -v '^#' "$table" | awk -F'\t' 'NF == 5 { printf "| `%s` | %s | %s | %s |\n", $1, $2, $3, $5 }')
status=0
for docs in "$@"; do
    documented=$(sed -n '/^<!-- value rules: from data\/value_rules.tsv -->$/,/^$/p' "$docs" | grep '^| `')
    if [ -z "$expected" ] || [ "$expected" != "$documented" ]; then
        echo "FAIL: the value-rule table of $docs differs from $table" >&2
        diff <(echo "$expected") <(echo "$documented") >&2
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "the value-rule tables of the docs are the table of $table"
exit "$status"
