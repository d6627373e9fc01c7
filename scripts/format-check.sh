#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fails, listing them, when clang-format would change any of the tree's C++ files (`make
# format` changes them). `make test` runs it, so that a layout slip is caught before review.
#
# usage: format-check.sh [source folder]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The tracked files and the new ones not yet added; outside a Git checkout, every file but
# the build folders.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -path ./build -prune -o -path ./.git -prune -o -type f -print0 | sed -z 's|^\./||'
    fi | grep -zE '\.(cpp|h)$' || true
}

# One clang-format for all the files; it names each file it would change in a warning.
offenders=$(list_files | xargs -0 -r clang-format --dry-run 2>&1 |
    sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | sort -u)
if [[ -n "$offenders" ]]; then
    echo "clang-format would change (run make format):"
    sed 's/^/  /' <<<"$offenders"
    exit 1
fi
