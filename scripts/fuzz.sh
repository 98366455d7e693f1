#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a while.
#   bash scripts/fuzz.sh            # 60 s per target (what CI runs)
#   bash scripts/fuzz.sh 3600       # an hour per target
# New inputs go to <build>/corpus/<target>; the seeds in fuzz/corpus stay as they are.
# KOVAAFP_FUZZ_BUILD names the build folder (default: build-fuzz, the preset's own).
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

build=${KOVAAFP_FUZZ_BUILD:-build-fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_zone_list fuzz_server_line fuzz_core_files

status=0
for target in zone_list server_line core_files; do
    work="$build/corpus/$target"
    mkdir -p "$work" "$build/crashes/$target"
    log="$build/fuzz_$target.log"
    echo "== fuzz_$target for ${seconds}s"
    if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/crashes/$target/" \
            "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        status=1
        echo "fuzz_$target FAILED:"
        grep -a -E 'ERROR|SUMMARY|differs|violated|core files|server line' "$log" | head -20 || true
    fi
    runs=$(grep -a -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
    echo "fuzz_$target: $runs executions, $(ls "$build/crashes/$target" | wc -l) crashes"
done
exit $status
