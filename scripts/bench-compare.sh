#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Compares the benchmarks of an older commit with those of the working tree, in one session:
# builds the bench preset of BASE in a scratch git worktree and of the working tree, then runs
# the same benches of both, taking turns (scripts/bench_compare.py), and prints each row's
# old and new time, their ratio and the noise, flagging a row that got slower by more than
# 10% beyond the noise. Exits 1 when a row is flagged.
#
# usage: bench-compare.sh [-r ROUNDS] [-f REGEX] BASE [BENCH...]
#   BENCH: node_bench editing_bench file_bench search_bench flood_bench (default: all)
#   -r: rounds of each side (default 3); -f: only the rows whose names match REGEX
# Builds through ccache where it is installed, so that the sources both builds share compile
# once; a bench build of an old commit takes a few minutes at most.
set -euo pipefail
rounds=3
filter=
while getopts r:f: option; do
    case $option in
        r) rounds=$OPTARG ;;
        f) filter=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if (($# < 1)); then
    echo "usage: $0 [-r ROUNDS] [-f REGEX] BASE [BENCH...]" >&2
    exit 2
fi
base_rev=$(git rev-parse --verify "$1^{commit}")
shift
known=(node_bench editing_bench file_bench search_bench flood_bench)
benches=("$@")
((${#benches[@]})) || benches=("${known[@]}")
for bench in "${benches[@]}"; do
    [[ " ${known[*]} " == *" $bench "* ]] || { echo "$0: no bench $bench (${known[*]})" >&2; exit 2; }
done

repo=$(git rev-parse --show-toplevel)
cd "$repo"
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    # Paths relative to this folder, so that the scratch worktree's objects hit the cache too.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$repo}
fi

scratch=$repo/build/bench-compare
base=$scratch/base-${base_rev:0:12}
mkdir -p "$scratch"
remove_base() { git worktree remove --force "$base" 2>/dev/null || rm -rf "$base"; }
trap remove_base EXIT
remove_base
git worktree add --quiet --detach "$base" "$base_rev"

# generate_library writes the input files, once, with the working tree's build.
targets=(generate_library "${benches[@]}")
build() {
    echo "== building the bench preset of $1 (log: $2)"
    (cd "$1" && nice cmake --preset bench && nice cmake --build --preset bench \
        --target "${targets[@]}") >"$2" 2>&1 || { tail -n 30 "$2" >&2; exit 1; }
}
build "$base" "$scratch/base-build.log"
build "$repo" "$scratch/new-build.log"
scripts/bench-data.sh build/bench

echo "== ${base_rev:0:12} (old) against the working tree (new), $rounds round(s)"
python3 scripts/bench_compare.py --rounds "$rounds" --filter "$filter" \
    "$base/build/bench" build/bench build/bench/bench-data "${benches[@]}"
