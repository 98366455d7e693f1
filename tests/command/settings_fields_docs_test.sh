#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The tables of the settings document's fields in the docs name exactly the fields of
# data/settings_fields.tsv, in its order, one row each.
# Usage: settings_fields_docs_test.sh <tsv> <doc.md>...
set -u
table=$1
shift
expected=$(grep -v '^#' "$table" | awk -F'\t' 'NF == 8 { print $1 }')
status=0
for docs in "$@"; do
    documented=$(sed -n '/^<!-- settings fields: from data\/settings_fields.tsv -->$/,/^$/p' "$docs" |
        grep '^| `' | sed 's/^| `\([^`]*\)`.*/\1/')
    if [ -z "$expected" ] || [ "$expected" != "$documented" ]; then
        echo "FAIL: the field table of $docs differs from $table" >&2
        diff <(echo "$expected") <(echo "$documented") >&2
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "the field tables of the docs are the fields of $table"
exit "$status"
