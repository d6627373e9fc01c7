#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The property lists of the wild against plistlib: gathers the property lists that Debian
# packages ship (their own files and other libraries' test data), downloaded with apt-get and
# unpacked with dpkg-deb into build/corpus (never installed, never committed), then runs the
# `proplist` tool's lint and conversions over them beside Python's plistlib
# (scripts/corpus.py) and prints "N of M agree" with each disagreement and why.
#
# usage: corpus.sh BUILD_FOLDER     (the proplist tool in BUILD/cli, plist_check in BUILD/tests)
set -euo pipefail
build=${1:-build/asan}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/build/corpus

# Packages that ship property lists: XML ones (Qt's and CMake's bundle templates, the test
# data of the Rust plist crate and of the UFO font library defcon) and the text ones of
# GNUstep's frameworks and programs, with their interface files.
packages=(
    cmake-data qt5-qmake qmake6 qt6-base-dev
    librust-plist-dev python3-defcon
    gnustep-base-common gnustep-gui-common gnustep-back-common gnustep-examples gnustep-dl2
    gorm.app gworkspace-common projectcenter.app price.app agenda.app gridlock.app
    terminal.app viewpdf.app lusernet.app textedit.app gnumail.app cenon.app
    sogo sogo-common
)

mkdir -p "$corpus/debs" "$corpus/tree"
(
    cd "$corpus/debs"
    for package in "${packages[@]}"; do
        if ! compgen -G "${package}_*.deb" >/dev/null; then
            apt-get download -q "$package" >/dev/null 2>&1 ||
                echo "corpus: $package could not be downloaded; left out" >&2
        fi
    done
)
for deb in "$corpus"/debs/*.deb; do
    name=$(basename "$deb" .deb)
    [[ -d "$corpus/tree/$name" ]] || dpkg-deb -x "$deb" "$corpus/tree/$name"
done

tool=$build/cli/proplist
[[ -x "$tool" ]] || { echo "corpus: no $tool; build the cli target first" >&2; exit 2; }
check=$build/tests/plist_check
[[ -x "$check" ]] || check=
exec python3 "$root/scripts/corpus.py" "$tool" "$corpus/tree" "$corpus/work" ${check:+"$check"}
