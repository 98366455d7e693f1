#!/bin/bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Every KOVAAFP_ERROR_* code of the public header has its words in the one table
# of last errors. Usage: check_last_error_words.sh <kovaafp.h> <last_errors.tsv>
set -u
header=$1
table=$2
codes=$(awk '$1 == "#define" && $2 ~ /^KOVAAFP_ERROR_/ { print $3 }' "$header")
if [ -z "$codes" ]; then
    echo "FAIL: no KOVAAFP_ERROR_* code in $header" >&2
    exit 1
fi
status=0
for code in $codes; do
    if ! grep -q "^${code}	" "$table"; then
        echo "FAIL: $code of $header has no row in $table" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "every last-error code of $header has its words in $table"
exit "$status"
