#!/usr/bin/env bash
# Runs the reader's fuzzer for a while. It starts from the committed seeds; every crash it
# finds is written to tests/fuzz/regressions/, where `make test` replays it from then on.
set -euo pipefail
build=$1
seconds=${2:-120}
work="$build/fuzz-corpus"
mkdir -p "$work"
cp -n tests/fuzz/corpus/* tests/data/layouts/* tests/data/broken/* "$work"/ 2>/dev/null || true
"$build/tests/fuzz_reader" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=tests/fuzz/regressions/ -print_final_stats=1
# What it found that covers more joins the committed corpus, which `make test` replays.
"$build/tests/fuzz_reader" -merge=1 tests/fuzz/corpus "$work" 2>&1 | tail -1
