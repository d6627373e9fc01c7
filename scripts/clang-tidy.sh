#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs clang-tidy with the checks of .clang-tidy over the project's own sources: the library,
# the program and its Qt adapters, and the command-line tool, each file once, as the build
# compiles it (its compile_commands.json). Tests and benchmarks are left out: their test
# macros are what the checks would mostly find. Fails on any finding.
#
# usage: clang-tidy.sh <build folder> [source folder]
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "${2:-$(dirname "$0")/..}")
tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy)}
jobs=${TIDY_JOBS:-$(nproc)}
work=$build/clang-tidy
mkdir -p "$work"

# One compile command per source file (some are compiled twice, for a second target), only
# the project's own folders.
python3 - "$build/compile_commands.json" "$source" "$work/compile_commands.json" <<'PY'
import json, os, sys
commands, source, out = sys.argv[1:4]
folders = ("plist/src/", "calculation/", "calculator/", "about/", "app/", "plistqt/", "cli/")
seen, kept = set(), []
for entry in json.load(open(commands)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, source)
    if path in seen or not rel.startswith(folders):
        continue
    seen.add(path)
    kept.append(entry)
json.dump(kept, open(out, "w"), indent=1)
PY

python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
    "$work/compile_commands.json" >"$work/files"
echo "clang-tidy over $(wc -l <"$work/files") files, $jobs at a time"
# The build's GCC warning options that clang does not know are no finding of ours.
status=0
xargs -a "$work/files" -P "$jobs" -n 1 "$tidy" -p "$work" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$work/output" 2>"$work/errors" || status=$?
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^[0-9]+ warnings? treated as errors?$' \
    "$work/errors" >&2 || true
cat "$work/output"
if ((status != 0)); then
    echo "clang-tidy found problems (see above)" >&2
    exit 1
fi
echo "clang-tidy: clean"
