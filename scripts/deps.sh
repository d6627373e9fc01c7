#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need; only the missing ones.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config make
    qt6-base-dev libgl-dev fonts-dejavu-core
    libgtest-dev libgmock-dev
    # Oracles for the binary form's tests (libplist, Python's plistlib), and locale sources
    # for a comma-decimal locale made at test time.
    libplist-dev python3 locales
)
case "${1:-}" in
    --bench) packages+=(libbenchmark-dev) ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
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
