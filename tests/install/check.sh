#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs a build into a scratch DESTDIR under the prefix /usr, as the packages do, and
# checks what landed there: nothing but the expected files, a desktop entry and AppStream
# metadata that validate, an icon in every size its folder names, a library with its SONAME,
# headers that compile on their own, a program that starts under Xvfb and shows its window,
# and programs outside the tree that build against the library, and against its Qt adapters,
# through CMake's find_package and through pkg-config, and run.
#
# usage: check.sh <build folder> <scratch folder> <version>
# CMAKE names the cmake to use. CXX, CXXFLAGS and LDFLAGS build the outside program as the
# library was built (a sanitizer build's library needs its runtime in the program too).
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
version=$3
here=$(cd "$(dirname "$0")" && pwd)
id=org.tallyback.Tallyback
cxx=${CXX:-c++}
read -r -a cxxflags <<<"${CXXFLAGS:-}"
read -r -a ldflags <<<"${LDFLAGS:-}"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "== $*"; }

rm -rf "$work"
mkdir -p "$work"
# The whole install, as `cmake --install` does it, then each component on its own, as each
# .deb package gets it.
install_into() {
    DESTDIR=$1 "${CMAKE:-cmake}" --install "$build" --prefix /usr ${2:+--component "$2"} \
        >>"$work/install.log"
}
components=(program library development qt_library qt_development tools)
# The Python module, where the build made it.
[[ -d "$build/python/proplist" ]] && components+=(python)
destdir=$work/root
root=$destdir/usr
step "install into $destdir"
install_into "$destdir"
for component in "${components[@]}"; do
    install_into "$work/component/$component" "$component"
done

so=$(find "$root" -name 'libproplist.so' -print -quit)
[[ -n "$so" ]] || { echo "FAIL: no libproplist.so installed" >&2; exit 1; }
libdir=$(dirname "$so")
libdir_rel=${libdir#"$root"/}
major=${version%%.*}

step "installed files, package by package"
# What each package may hold. A file no package holds (an install rule without a component)
# or one that is not expected (a test program, a private header) fails.
allowed_program=(
    "bin/tallyback"
    "share/applications/$id.desktop"
    "share/icons/hicolor/*/apps/$id.png"
    "share/icons/hicolor/scalable/apps/$id.svg"
    "share/metainfo/$id.metainfo.xml"
    "share/man/man1/tallyback.1.gz"
    "share/doc/tallyback/*"
    "share/tallyback/rates.plist"
    "share/tallyback/translations/tallyback_fr.qm"
)
allowed_library=(
    "$libdir_rel/libproplist.so.$major"
    "$libdir_rel/libproplist.so.$version"
    "share/doc/libproplist$major/*"
    "share/lintian/overrides/libproplist$major"
)
allowed_development=(
    "include/proplist/*.h"
    "include/proplist/detail/*.h"
    "$libdir_rel/libproplist.a"
    "$libdir_rel/libproplist.so"
    "$libdir_rel/cmake/proplist/proplist*.cmake"
    "$libdir_rel/pkgconfig/proplist.pc"
    "share/doc/libproplist-dev/*"
)
allowed_qt_library=(
    "$libdir_rel/libproplist_qt.so.$major"
    "$libdir_rel/libproplist_qt.so.$version"
    "share/doc/libproplist-qt$major/*"
    "share/lintian/overrides/libproplist-qt$major"
)
allowed_qt_development=(
    "include/proplist/qt/*.h"
    "$libdir_rel/libproplist_qt.a"
    "$libdir_rel/libproplist_qt.so"
    "$libdir_rel/cmake/proplist/proplistQtTargets*.cmake"
    "$libdir_rel/pkgconfig/proplist_qt.pc"
    "share/doc/libproplist-qt-dev/*"
)
allowed_tools=(
    "bin/proplist"
    "share/man/man1/proplist.1.gz"
    "share/bash-completion/completions/proplist"
    "share/doc/proplist-tools/*"
)
allowed_python=(
    "lib/python3/dist-packages/proplist/__init__.py"
    "lib/python3/dist-packages/proplist/_proplist.cpython-*.so"
    "share/doc/python3-proplist/*"
)
files_in() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
for component in "${components[@]}"; do
    declare -n allowed="allowed_$component"
    while IFS= read -r file; do
        rel=${file#usr/}
        ok=
        for pattern in "${allowed[@]}"; do
            # shellcheck disable=SC2053
            [[ "$file" == usr/* && "$rel" == $pattern ]] && { ok=1; break; }
        done
        [[ -n "$ok" ]] || fail "unexpected file in the $component package: /$file"
    done < <(files_in "$work/component/$component")
    unset -n allowed
done
unpackaged=$(comm -23 <(files_in "$destdir") <(for c in "${components[@]}"; do
    files_in "$work/component/$c"; done | sort))
[[ -z "$unpackaged" ]] || fail "installed, but in no package: $(echo $unpackaged)"
docs=(tallyback "libproplist$major" libproplist-dev "libproplist-qt$major" libproplist-qt-dev
    proplist-tools)
[[ " ${components[*]} " == *" python "* ]] && docs+=(python3-proplist)
for doc in "${docs[@]}"; do
    for name in copyright changelog.gz; do
        [[ -f "$root/share/doc/$doc/$name" ]] || fail "missing /usr/share/doc/$doc/$name"
    done
done
changelog_version=$(gzip -dc "$root/share/doc/tallyback/changelog.gz" | sed -n '1s/.*(\(.*\)).*/\1/p')
[[ "$changelog_version" == "$version" ]] ||
    fail "changelog's latest entry is $changelog_version, the project is $version"
grep -q "^\.TH TALLYBACK 1 .*Tallyback $version" <<<"$(gzip -dc "$root/share/man/man1/tallyback.1.gz")" ||
    fail "manual page does not name version $version"
grep -q "^\.TH PROPLIST 1 .*proplist $version" <<<"$(gzip -dc "$root/share/man/man1/proplist.1.gz")" ||
    fail "proplist's manual page does not name version $version"
[[ "$("$root/bin/proplist" --version)" == "proplist $version" ]] ||
    fail "the installed proplist does not say version $version"

if [[ " ${components[*]} " == *" python "* ]]; then
    step "Python module"
    # A module built with AddressSanitizer needs its runtime in the interpreter first.
    preload=
    [[ " ${cxxflags[*]} " == *"-fsanitize=address"* ]] && preload=$("$cxx" -print-file-name=libasan.so)
    LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=$root/lib/python3/dist-packages \
        /usr/bin/python3 -c 'import plistlib, proplist, sys
value = {"a": [1, 2.5, b"x", "y"]}
assert proplist.__file__.startswith(sys.argv[1]), proplist.__file__
assert proplist.dumps(value) == plistlib.dumps(value)
assert proplist.loads(plistlib.dumps(value, fmt=plistlib.FMT_BINARY)) == value' \
        "$root/lib/python3/dist-packages" || fail "the installed Python module does not work"
fi

step "desktop entry"
desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_name=$(entry Exec)
[[ -x "$root/bin/${exec_name%% *}" ]] || fail "Exec=$exec_name is not an installed program"
[[ "$(entry Icon)" == "$id" ]] || fail "Icon= is $(entry Icon), not $id"
[[ "$(entry Categories)" == "Utility;Office;Finance;" ]] || fail "Categories= is $(entry Categories)"

step "icons"
icons=$root/share/icons/hicolor
[[ -s "$icons/scalable/apps/$id.svg" ]] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/$id.png
    if [[ ! -f "$png" ]]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    # The PNG header's width and height: big-endian numbers at bytes 16 and 20.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [[ "$width" == "$size" && "$height" == "$size" ]] ||
        fail "${size}x${size} icon is ${width}x${height}"
done

step "rates table and translations"
rates=$root/share/tallyback/rates.plist
python3 - "$rates" <<'PY' || fail "$rates is not a table of the 13 provinces and territories"
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    rates = plistlib.load(f)["Rates"]
assert len(rates) == 13 and all(r["Name"] and r["GST"] == "5" for r in rates)
PY
qm=$root/share/tallyback/translations/tallyback_fr.qm
# A compiled translation starts with Qt's magic number.
[[ "$(od -An -tx1 -N16 "$qm" | tr -d ' \n')" == 3cb86418caef9c95cd211cbf60a1bddd ]] ||
    fail "$qm is not a compiled Qt translation"
[[ "$(entry 'Comment\[fr\]')" == *sous-total* ]] || fail "the desktop entry has no French comment"

step "AppStream metadata"
metainfo=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
latest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[[ "$latest" == "$version" ]] || fail "metainfo's latest release is $latest, the project is $version"

step "library"
soname=$(objdump -p "$so" | awk '$1 == "SONAME" { print $2 }' || true)
[[ "$soname" == "libproplist.so.$major" ]] || fail "SONAME is '$soname', not libproplist.so.$major"
[[ "$(readlink "$libdir/libproplist.so")" == "libproplist.so.$major" ]] ||
    fail "libproplist.so does not link to libproplist.so.$major"
# The library exports its public API and no more: the classes and functions that the
# installed headers mark PROPLIST_EXPORT, with their type information, and of those in the
# detail namespace only what the headers' inline code calls. Nothing of the standard
# library's templates, nor of the library's internals.
exported=$(nm -D --defined-only "$so" | awk '{ print $NF }' | c++filt)
[[ "$exported" == *"proplist::plist::Load("* ]] || fail "libproplist.so exports no proplist::plist::Load"
marked=$(sed -nE 's/.*(class|struct) PROPLIST_EXPORT ([A-Za-z0-9_]+).*/\2/p
    s/^PROPLIST_EXPORT [^(]*[ &*]([A-Za-z0-9_]+)\(.*/\1/p' "$root"/include/proplist/*.h \
    "$root"/include/proplist/detail/*.h |
    sort -u | paste -sd'|')
stray=$(grep -Ev "^((typeinfo|typeinfo name|vtable) for )?proplist::(detail::)?($marked)(::|\(|\[abi:cxx11\]\(|\$)" \
    <<<"$exported" || true)
[[ -z "$stray" ]] || fail "libproplist.so exports names outside its API:"$'\n'"$stray"
detail=$(grep -E '^((typeinfo|typeinfo name|vtable) for )?proplist::detail::' <<<"$exported" |
    grep -Ev '^proplist::detail::(Entry::|EntryList::|(TypeName|EntriesOf|FindEntry)(\[abi:cxx11\])?\()' || true)
[[ -z "$detail" ]] || fail "libproplist.so exports internals:"$'\n'"$detail"
for header in "$root"/include/proplist/*.h "$root"/include/proplist/detail/*.h; do
    name=${header#"$root/include/"}
    echo "#include <$name>" | "$cxx" -std=c++20 -fsyntax-only -I"$root/include" -x c++ - ||
        fail "<$name> does not compile on its own"
done
# The ABI against the dump of the current release that the repository keeps (written by
# scripts/abi-dump.sh): a change that breaks programs built against that release fails, unless
# it comes with a new SONAME and a dump of its own; an addition is shown and passes.
abi=$here/../../plist/abi/libproplist.so.$major.abi
if [[ ! -f "$abi" ]]; then
    fail "no ABI dump $abi for the SONAME libproplist.so.$major: write it with scripts/abi-dump.sh"
else
    abi_status=0
    abidiff --headers-dir2 "$root/include/proplist" --drop-private-types --no-show-locs \
        "$abi" "$libdir/libproplist.so.$major" >"$work/abidiff.txt" 2>&1 || abi_status=$?
    if ((abi_status & 3)); then
        fail "abidiff could not compare the ABI:"$'\n'"$(cat "$work/abidiff.txt")"
    elif ((abi_status & 8)); then
        fail "the ABI breaks programs built against libproplist.so.$major:"$'\n'"$(cat "$work/abidiff.txt")"
    elif ((abi_status & 4)); then
        echo "ABI additions since the dump of libproplist.so.$major:"
        cat "$work/abidiff.txt"
    fi
fi

# The Qt adapters' headers need Qt's; Qt wants position-independent code of its users.
read -r -a qt_cflags < <(pkg-config --cflags Qt6Widgets)
soname=$(objdump -p "$libdir/libproplist_qt.so" | awk '$1 == "SONAME" { print $2 }' || true)
[[ "$soname" == "libproplist_qt.so.$major" ]] ||
    fail "SONAME of libproplist_qt is '$soname', not libproplist_qt.so.$major"
for header in "$root"/include/proplist/qt/*.h; do
    name=proplist/qt/$(basename "$header")
    echo "#include <$name>" | "$cxx" -std=c++20 -fPIC -fsyntax-only -I"$root/include" \
        "${qt_cflags[@]}" -x c++ - || fail "<$name> does not compile on its own"
done
# Only the adapters' API leaves the shared library: no symbol of Qt's or of the library's,
# nor one of the adapters' own helpers.
exported=$(nm -D --defined-only "$libdir/libproplist_qt.so" | awk '{ print $3 }' | c++filt)
grep -v '^proplist::qt::\|^typeinfo\|^vtable\|^_init$\|^_fini$\|^_edata$\|^_end$\|^__bss_start$' <<<"$exported" | grep . &&
    fail "libproplist_qt.so exports more than its API"
grep -q '^proplist::qt::PlistSettingsFormat()' <<<"$exported" ||
    fail "libproplist_qt.so does not export PlistSettingsFormat"

# Builds the CMake project in tests/install/<project> against the installed tree into
# <folder>/cmake, with the arguments after the fourth, and runs its programs <prefix>_shared,
# which must load <library>.so from the installed tree, and <prefix>_static, which must load
# no shared libproplist at all.
cmake_consumer() {
    local project=$1 folder=$2 prefix=$3 library=$4
    shift 4
    mkdir -p "$folder/data"
    if ! "${CMAKE:-cmake}" -S "$here/$project" -B "$folder/cmake" -DCMAKE_PREFIX_PATH="$root" \
            -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${cxxflags[*]}" \
            -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" "$@" >"$folder/cmake.log" 2>&1 ||
        ! "${CMAKE:-cmake}" --build "$folder/cmake" >>"$folder/cmake.log" 2>&1; then
        cat "$folder/cmake.log" >&2
        return 1
    fi
    [[ "$(ldd "$folder/cmake/${prefix}_shared")" == *"$library.so.$major => $libdir/"* ]] ||
        fail "${prefix}_shared does not load $libdir/$library.so.$major"
    [[ "$(ldd "$folder/cmake/${prefix}_static")" != *libproplist* ]] ||
        fail "${prefix}_static loads a shared libproplist"
    for program in "${prefix}_shared" "${prefix}_static"; do
        "$folder/cmake/$program" "$folder/data" || fail "$program did not run"
    done
}

step "consumer through find_package(proplist)"
consumer=$work/consumer
if cmake_consumer consumer "$consumer" consumer libproplist -DEXPECTED_VERSION="$version"; then
    found=$(sed -n 's/^proplist_DIR:PATH=//p' "$consumer/cmake/CMakeCache.txt")
    [[ "$found" == "$libdir/cmake/proplist" ]] || fail "find_package found $found"
else
    fail "the consumer does not build with find_package(proplist)"
fi

step "Qt consumer through find_package(proplist COMPONENTS qt)"
cmake_consumer consumer-qt "$work/qt-consumer" qt_consumer libproplist_qt ||
    fail "the Qt consumer does not build with find_package(proplist COMPONENTS qt)"

step "consumer through pkg-config proplist"
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$destdir
pcdir=$(pkg-config --variable=pcfiledir proplist)
[[ "$pcdir" == "$libdir/pkgconfig" ]] || fail "pkg-config found proplist.pc in $pcdir"
read -r -a pc_flags < <(pkg-config --cflags --libs proplist)
read -r -a pc_static < <(pkg-config --static --cflags --libs proplist)
# The same flags, with the library itself taken from its archive.
pc_static=("${pc_static[@]/#-lproplist/-l:libproplist.a}")
if "$cxx" -std=c++20 "${cxxflags[@]}" "$here/consumer/main.cpp" -o "$consumer/pc_shared" \
        "${pc_flags[@]}" "${ldflags[@]}" &&
    "$cxx" -std=c++20 "${cxxflags[@]}" "$here/consumer/main.cpp" -o "$consumer/pc_static" \
        "${pc_static[@]}" "${ldflags[@]}"; then
    LD_LIBRARY_PATH=$libdir "$consumer/pc_shared" "$consumer/data" || fail "pc_shared did not run"
    [[ "$(LD_LIBRARY_PATH=$libdir ldd "$consumer/pc_shared")" == *"libproplist.so.$major => $libdir/"* ]] ||
        fail "pc_shared does not load $libdir/libproplist.so.$major"
    [[ "$(ldd "$consumer/pc_static")" != *libproplist* ]] ||
        fail "pc_static loads a shared libproplist"
    "$consumer/pc_static" "$consumer/data" || fail "pc_static did not run"
else
    fail "the consumer does not build with pkg-config proplist"
fi
requires=$(pkg-config --print-requires proplist_qt | awk '{ print $1 }' | LC_ALL=C sort | xargs)
[[ "$requires" == "Qt6Widgets proplist" ]] || fail "proplist_qt.pc requires '$requires'"
# The sysroot goes in front of Qt's own folders too, which are not in it.
pc_qt=()
for flag in $(pkg-config --cflags --libs proplist_qt); do
    folder=${flag:2}
    if [[ "$flag" == -[IL]"$destdir"/* && ! -d "$folder" ]]; then
        flag=${flag:0:2}${folder#"$destdir"}
    fi
    pc_qt+=("$flag")
done
if "$cxx" -std=c++20 -fPIC "${cxxflags[@]}" "$here/consumer-qt/main.cpp" -o "$consumer/pc_qt" \
        "${pc_qt[@]}" "${ldflags[@]}"; then
    LD_LIBRARY_PATH=$libdir "$consumer/pc_qt" "$consumer/data" || fail "pc_qt did not run"
    [[ "$(LD_LIBRARY_PATH=$libdir ldd "$consumer/pc_qt")" == *"libproplist_qt.so.$major => $libdir/"* ]] ||
        fail "pc_qt does not load $libdir/libproplist_qt.so.$major"
else
    fail "the Qt consumer does not build with pkg-config proplist_qt"
fi
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

step "the installed program under Xvfb"
# Scratch settings and runtime folders: the run must not read or write the user's own.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# Not a leak check: a sanitizer build's program should just run and quit.
export ASAN_OPTIONS=detect_leaks=0
if ! timeout 120 xvfb-run -a -s "-screen 0 800x600x24" \
        bash "$here/run-program.sh" "$root/bin/tallyback" >"$work/program.log" 2>&1; then
    cat "$work/program.log" >&2
    fail "the installed program did not show its window and quit"
fi
[[ -f "$XDG_CONFIG_HOME/$id.plist" ]] || fail "the program did not save its settings on quitting"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install check passed"
