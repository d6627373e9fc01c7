#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need; only the missing ones.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config make
    qt6-base-dev libgl-dev fonts-dejavu-core
    libplist-dev libplist-utils python3
    libgtest-dev libgmock-dev
    # The install check: validators, an X server for the installed program, a window finder.
    desktop-file-utils appstream xvfb xauth xdotool binutils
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
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
