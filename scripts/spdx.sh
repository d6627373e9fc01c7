#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Gives every source file of the tree the licence's SPDX line as its first line (the second
# after a "#!" line, which must stay first): "// ..." in C++, "# ..." in CMake, shell, Python
# and the Makefile. With --check, changes nothing, lists the files that lack it and fails
# when there are any; `make test` runs it so.
#
# usage: spdx.sh [--check] [source folder]
set -euo pipefail
check=
if [[ "${1:-}" == --check ]]; then
    check=1
    shift
fi
cd "${1:-$(dirname "$0")/..}"

id="SPDX-License-Identifier: BSD-2-Clause"

# The comment form for a file, or nothing for a file that is no source.
form() {
    case "$1" in
        *.cpp | *.h) comment="//" ;;
        */CMakeLists.txt | CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py | Makefile) comment="#" ;;
        *) comment= ;;
    esac
}

# The tracked files and the new ones not yet added (but not what .gitignore leaves out), so
# that a file is caught before its first commit; outside a Git checkout, every file but the
# build folders. Only the names of sources go on.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -path ./build -prune -o -path ./.git -prune -o -type f -print0 | sed -z 's|^\./||'
    fi | grep -zE '\.(cpp|h|cmake|cmake\.in|sh|py)$|(^|/)(CMakeLists\.txt|Makefile)$' || true
}

offenders=0
while IFS= read -r -d '' file; do
    [[ -f "$file" ]] || continue  # deleted but not yet staged
    form "$file"
    [[ -n "$comment" ]] || continue
    line="$comment $id"
    first= second=
    { IFS= read -r first || true; IFS= read -r second || true; } <"$file"
    at=1
    [[ "$first" == '#!'* ]] && at=2
    if ((at == 1)); then [[ "$first" == "$line" ]] && continue; else [[ "$second" == "$line" ]] && continue; fi
    if [[ -n "$check" ]]; then
        echo "$file"
        offenders=$((offenders + 1))
        continue
    fi
    # A line of its own after the first (#!) line, or in front of everything; the file keeps
    # its permissions.
    tmp=$(mktemp "$file.XXXXXX")
    if ((at == 2)); then
        { head -n1 -- "$file"; echo "$line"; tail -n +2 -- "$file"; } >"$tmp"
    else
        { echo "$line"; cat -- "$file"; } >"$tmp"
    fi
    chmod --reference="$file" "$tmp"
    mv -- "$tmp" "$file"
    echo "added to $file"
done < <(list_files)

if ((offenders > 0)); then
    echo "$offenders file(s) lack the line '<comment> $id' (scripts/spdx.sh adds it)" >&2
    exit 1
fi
