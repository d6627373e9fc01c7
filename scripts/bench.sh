#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the benchmarks: node lookups, then files of about 5 MB and 50 MB shaped like a music
# library, loaded and saved by the library and by libplist in the same run, stepping through
# a search and a dump against loading, syncing QSettings through the property-list format,
# then peak memory.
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

echo "== Node lookups =="
"$build/bench/node_bench"

echo "== Editing =="
"$build/bench/editing_bench"

echo "== Inputs made to be slow =="
"$build/bench/flood_bench" "$data"

# A ten times larger file for the growth of the load, made for this run only.
big="$data/library-500mb.plist"
trap 'rm -f "$big"' EXIT
"$build/bench/generate_library" 500 "$big"

echo "== Files =="
"$build/bench/file_bench" "$data"
echo "  peak memory of our load of library-500mb.plist: $("$build/bench/memory_peak" ours "$big") KiB"
rm -f "$big"

echo "== QSettings sync against the library's save =="
"$build/bench/settings_bench" "$data"

echo "== Search and dump =="
"$build/bench/search_bench" "$data"

echo "== Peak memory of a loaded document (KiB; goal: ratio <= 0.25) =="
for file in library-5mb.plist library-50mb.plist library-50mb.bplist; do
    ours=$("$build/bench/memory_peak" ours "$data/$file")
    theirs=$("$build/bench/memory_peak" libplist "$data/$file")
    awk -v f="$file" -v o="$ours" -v t="$theirs" \
        'BEGIN { printf "  %-22s ours %8d  libplist %8d  ratio %.2f\n", f, o, t, o / t }'
done
