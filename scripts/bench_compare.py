#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs the same benchmarks of two builds in one session and prints old | new | ratio a row.

The two builds take turns, bench by bench, round by round, and the side that goes first
alternates from one round to the next (old new, new old, ...), so that the machine's drift
(other work, heat, caches) falls on both alike. Each side's time of a row is the median of
its rounds; its noise is half the spread of its rounds against that median. A row is flagged
when the new build is slower by more than 10% plus both sides' noise.

usage: bench_compare.py [--rounds N] [--filter REGEX] OLD_BUILD NEW_BUILD DATA BENCH...
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# The Google Benchmark programs, and whether each reads the data folder.
GOOGLE_BENCHES = {"node_bench": False, "editing_bench": False, "file_bench": True,
                  "search_bench": True}
# flood_bench prints its own lines: a label, then times in ms.
PRINTED_BENCHES = {"flood_bench"}
BENCHES = list(GOOGLE_BENCHES) + sorted(PRINTED_BENCHES)
MS_PER_UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
SLOWER = 0.10


def finish(process):
    """The finished process; its errors, and a stop, where it failed."""
    if process.returncode != 0:
        sys.stderr.write(process.stderr)
        sys.exit(f"{process.args[0]} failed with status {process.returncode}")
    return process


def google_rows(program, data, name_filter):
    """Each row's real time in ms: the median where the bench repeats itself."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [program] + ([data] if GOOGLE_BENCHES[os.path.basename(program)] else [])
        command += [f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        if name_filter:
            command.append(f"--benchmark_filter={name_filter}")
        finish(subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True))
        results = json.load(out)["benchmarks"]
    medians, runs = {}, {}
    for result in results:
        # Without the settings that every run of the row repeats.
        name = re.sub(r"/(iterations:\d+|repeats:\d+|real_time|manual_time)", "",
                      result.get("run_name", result["name"]))
        # Other aggregates (mean, deviation, the complexity fits) are no times to compare.
        if result["run_type"] != "iteration" and result.get("aggregate_name") != "median":
            continue
        time = result["real_time"] * MS_PER_UNIT[result["time_unit"]]
        if result["run_type"] == "iteration":
            runs.setdefault(name, []).append(time)
        else:
            medians[name] = time
    rows = {name: statistics.median(times) for name, times in runs.items()}
    rows.update(medians)  # a repeated bench's own median, where it reports only that
    return rows


def printed_rows(program, data, name_filter):
    """flood_bench's lines: '  <label> ... <t> ms ... | ordinary ... <t> ms ...'."""
    output = finish(subprocess.run([program, data], capture_output=True, text=True)).stdout
    rows = {}
    for line in output.splitlines():
        if not line.startswith("  ") or "|" not in line:
            continue
        label = re.split(r"\s{2,}|\s+[\d.]+ (?:MB|edits)", line.strip())[0]
        times = re.findall(r"([\d.]+) ms(?!/)", line)
        for suffix, time in zip(("", " (ordinary)"), times):
            name = label + suffix
            while name in rows:
                name += "'"
            if not name_filter or re.search(name_filter, name):
                rows[name] = float(time)
    return rows


def run(build, bench, data, name_filter):
    program = os.path.join(build, "bench", bench)
    if bench in PRINTED_BENCHES:
        return printed_rows(program, data, name_filter)
    return google_rows(program, data, name_filter)


def summary(times):
    middle = statistics.median(times)
    noise = (max(times) - min(times)) / 2 / middle if middle > 0 else 0.0
    return middle, noise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", default="", help="a regular expression of row names")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("data")
    parser.add_argument("benches", nargs="+", choices=BENCHES)
    args = parser.parse_args()

    times = {}  # (bench, row) -> {"old": [...], "new": [...]}
    for round_index in range(args.rounds):
        sides = ("old", "new") if round_index % 2 == 0 else ("new", "old")
        for bench in args.benches:
            for side in sides:
                print(f"round {round_index + 1}/{args.rounds}: {bench} ({side})",
                      file=sys.stderr, flush=True)
                build = args.old if side == "old" else args.new
                for row, time in run(build, bench, args.data, args.filter).items():
                    times.setdefault((bench, row), {"old": [], "new": []})[side].append(time)

    width = max([len(f"{bench} {row}") for bench, row in times] + [10])
    print(f"{'row':<{width}} {'old ms':>10} {'new ms':>10} {'new/old':>8} {'noise':>7}")
    flagged = 0
    for (bench, row), sides in times.items():
        name = f"{bench} {row}"
        if not sides["old"] or not sides["new"]:
            side = "new" if sides["new"] else "old"
            print(f"{name:<{width}} only in the {side} build")
            continue
        old, old_noise = summary(sides["old"])
        new, new_noise = summary(sides["new"])
        ratio = new / old if old > 0 else float("inf")
        noise = old_noise + new_noise
        mark = ""
        if ratio > 1 + SLOWER + noise:
            mark = "  SLOWER"
            flagged += 1
        print(f"{name:<{width}} {old:10.3f} {new:10.3f} {ratio:8.3f} {noise:6.1%}{mark}")
    if flagged:
        print(f"{flagged} row(s) slower by more than {SLOWER:.0%} beyond the noise")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
