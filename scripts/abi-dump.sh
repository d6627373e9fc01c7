#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Writes the ABI of the library as the asan build installs it (abidw, from abigail-tools) to
# plist/abi/libproplist.so.<major>.abi, the dump the install check compares every later build
# with. Run it when a release is made, and with a new SONAME when a change breaks the ABI.
#
# usage: abi-dump.sh [build folder]   (default build/asan, built and installed by make test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
root=$build/tests/install-check/root/usr
so=$(find "$root" -name 'libproplist.so.[0-9]' -print -quit)
[[ -n "$so" ]] || { echo "no installed libproplist.so.N under $root: run make test first" >&2; exit 1; }
mkdir -p plist/abi
abidw --headers-dir "$root/include/proplist" --drop-private-types --no-corpus-path --no-show-locs --no-comp-dir-path \
    --out-file "plist/abi/$(basename "$so").abi" "$so"
echo "wrote plist/abi/$(basename "$so").abi"
