#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Writes the benchmarks' input files, once: files of about 5 MB and 50 MB shaped like a music
# library, in XML and in binary form, into <build>/bench-data.
#
# usage: bench-data.sh <bench build folder>
set -euo pipefail
build=$1
data="$build/bench-data"
mkdir -p "$data"
for size in 5 50; do
    if [[ ! -f "$data/library-${size}mb.bplist" ]]; then
        "$build/bench/generate_library" "$size" "$data/library-${size}mb.plist"
        # Python's plistlib writes the binary form in linear time; libplist's writer would take
        # minutes here.
        python3 -c 'import plistlib, sys
with open(sys.argv[1], "rb") as f:
    tree = plistlib.load(f)
with open(sys.argv[2], "wb") as f:
    plistlib.dump(tree, f, fmt=plistlib.FMT_BINARY, sort_keys=False)' \
            "$data/library-${size}mb.plist" "$data/library-${size}mb.bplist"
    fi
done
