#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the benchmarks: node lookups, then files of about 5 MB and 50 MB shaped like a music
# library, loaded and saved by the library and by libplist in the same run, stepping through
# a search and a dump against loading, syncing QSettings through the property-list format,
# the Python module against plistlib, then peak memory.
set -euo pipefail
build=$1
data="$build/bench-data"
"$(dirname "$0")/bench-data.sh" "$build"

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

echo "== The text form (an Xcode-shaped project) against XML of the same tree =="
"$build/bench/text_bench" "$data"

echo "== QSettings sync against the library's save =="
"$build/bench/settings_bench" "$data"

echo "== Search and dump =="
"$build/bench/search_bench" "$data"

echo "== The proplist command, whole processes (median of 3 runs, ms) =="
# Goals: convert binary1 at most 0.05x plistutil's time and 0.1x plistlib's; lint and extract
# within 1.2x of the library's plain load; find and diff linear in the file's size.
tool="$build/cli/proplist"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$big"' EXIT
run_ms() {
    local times=()
    for _ in 1 2 3; do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
for size in 5 50; do
    xml="$data/library-${size}mb.plist"
    bin="$data/library-${size}mb.bplist"
    load=$(run_ms "$build/bench/load_once" "$xml")
    lint=$(run_ms "$tool" lint -s "$xml")
    extract=$(run_ms "$tool" extract "Application Version" raw "$xml")
    convert=$(run_ms "$tool" convert binary1 -o "$scratch/out.bplist" "$xml")
    find=$(run_ms "$tool" find "Blue" "$xml")
    diff=$(run_ms "$tool" diff "$xml" "$bin")
    awk -v s="$size" -v l="$load" -v li="$lint" -v e="$extract" -v c="$convert" -v f="$find" \
        -v d="$diff" 'BEGIN {
        printf "  %2d MB: plain load %6d  lint %6d (%.2fx)  extract %6d (%.2fx)  convert binary1 %6d\n",
            s, l, li, li / l, e, e / l, c
        printf "         find %6d (%.1f ms/MB)  diff XML/binary %6d (%.1f ms/MB)\n", f, f / s, d, d / s }'
    if [[ $size == 50 ]]; then
        plistutil_ms=$(run_ms plistutil -i "$xml" -o "$scratch/plistutil.bplist" -f bin)
        plistlib_ms=$(run_ms python3 -c 'import plistlib, sys
with open(sys.argv[1], "rb") as f:
    tree = plistlib.load(f)
with open(sys.argv[2], "wb") as f:
    plistlib.dump(tree, f, fmt=plistlib.FMT_BINARY, sort_keys=False)' "$xml" "$scratch/plistlib.bplist")
        awk -v c="$convert" -v u="$plistutil_ms" -v p="$plistlib_ms" 'BEGIN {
            printf "  convert binary1 of 50 MB: %d ms; plistutil -f bin %d ms (%.3fx, goal <= 0.05x); plistlib %d ms (%.3fx, goal <= 0.1x)\n",
                c, u, c / u, p, c / p }'
    fi
done

echo "== The Python module against plistlib (median of 3 runs, each in its own process) =="
/usr/bin/python3 "$(dirname "$0")/../bench/python_bench.py" "$build/python" \
    "$data/library-50mb.plist" "$data/library-50mb.bplist"

echo "== Peak memory of a loaded document (KiB; goal: ratio <= 0.25) =="
for file in library-5mb.plist library-50mb.plist library-50mb.bplist; do
    ours=$("$build/bench/memory_peak" ours "$data/$file")
    theirs=$("$build/bench/memory_peak" libplist "$data/$file")
    awk -v f="$file" -v o="$ours" -v t="$theirs" \
        'BEGIN { printf "  %-22s ours %8d  libplist %8d  ratio %.2f\n", f, o, t, o / t }'
done
