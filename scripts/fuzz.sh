#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the fuzzers for a while each: the reader's (any bytes as a file) and the binary form's
# (any bytes behind a "bplist00" signature). Each starts from its committed seeds; every crash
# it finds is written to its regressions folder, where `make test` replays it from then on.
set -euo pipefail
build=$1
seconds=${2:-120}
run() {
    local target=$1 corpus=$2 regressions=$3
    shift 3
    local work="$build/$corpus"
    mkdir -p "$work"
    cp -n "tests/fuzz/$corpus"/* "$@" "$work"/ 2>/dev/null || true
    "$build/tests/$target" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="tests/fuzz/$regressions/" -print_final_stats=1
    # What it found that covers more joins the committed corpus, which `make test` replays.
    "$build/tests/$target" -merge=1 "tests/fuzz/$corpus" "$work" 2>&1 | tail -1
}
run fuzz_reader corpus regressions tests/data/layouts/* tests/data/broken/*
run fuzz_binary binary-corpus binary-regressions
