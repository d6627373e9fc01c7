#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages that building, testing and running need; only the missing ones.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config make
    qt6-base-dev libgl-dev fonts-dejavu-core
    # The French translation: lupdate and lrelease, and Qt's own French texts.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    libplist-dev libplist-utils python3
    # xmllint, which judges XML beside the library's own judge in the tests.
    libxml2-utils
    # The Python module: Debian's interpreter's headers, and CPython's own plistlib tests,
    # which the module's tests run against it.
    python3-dev libpython3.11-testsuite
    libgtest-dev libgmock-dev
    # The install check: validators, an X server for the installed program, a window finder.
    desktop-file-utils appstream xvfb xauth xdotool binutils
    # abidiff, which compares the library's ABI with the dump of the current release.
    abigail-tools
    # A comma-decimal locale, under which the tests check that no number changes.
    locales
    # setfacl, with which the tests give a file an ACL that a save must keep.
    acl
    # The static checks of .clang-tidy, which `make test` runs.
    clang-tidy
)
case "${1:-}" in
    --bench) packages+=(libbenchmark-dev) ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    --package) packages+=(dpkg-dev file lintian) ;;
    --screenshot) packages+=(xvfb xauth x11-utils xdotool imagemagick) ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    echo "Generating the de_DE.UTF-8 locale"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
