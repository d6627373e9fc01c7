#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the .deb packages and has lintian check them. Debian's own build flags (optimised,
# hardened: fortified functions, stack protector, read-only relocations) come from
# dpkg-buildflags, as a Debian package build would use them.
set -euo pipefail
build=build/package
out=$build/packages
# hardening=+all adds immediate binding (-z now) to the default set.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake --preset package \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build --preset package
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
debs=("$out"/*.deb)
for deb in "${debs[@]}"; do
    echo "== $(basename "$deb")"
    dpkg-deb --field "$deb" Package Version Architecture Multi-Arch Section Depends
done
echo "== lintian"
lintian --fail-on error --display-info "${debs[@]}"
echo "Packages in $out; install with: apt-get install ./$out/<file>.deb"
