# SPDX-License-Identifier: BSD-2-Clause
"""The Python module against plistlib, in the same run: load of the music-library files, and
dumps of what they hold in XML and in binary. Each measurement runs in a process of its own,
so that its peak memory is its own.

usage: python_bench.py <folder holding the proplist package> <library.plist> [<library.bplist>]

Goals: each time at most 0.1x plistlib's; the peak memory of a load no more than plistlib's.
"""

import os
import resource
import statistics
import subprocess
import sys
import time

ROUNDS = int(os.environ.get("PYTHON_BENCH_ROUNDS", "3"))


def one(package, module_name, task, path):
    """Runs in the child: one task, printing seconds and peak KiB."""
    sys.path.insert(0, package)
    import plistlib
    import proplist
    module = proplist if module_name == "proplist" else plistlib
    if task == "load":
        start = time.perf_counter()
        with open(path, "rb") as f:
            value = module.load(f)
        seconds = time.perf_counter() - start
    else:
        with open(path, "rb") as f:
            value = proplist.load(f)
        fmt = plistlib.FMT_XML if task == "dumps-xml" else plistlib.FMT_BINARY
        start = time.perf_counter()
        module.dumps(value, fmt=fmt, sort_keys=False)
        seconds = time.perf_counter() - start
    del value
    print(seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def measure(package, module_name, task, path):
    times, peaks = [], []
    for _ in range(ROUNDS):
        out = subprocess.run(
            [sys.executable, __file__, "--one", package, module_name, task, path],
            check=True, capture_output=True, text=True).stdout.split()
        times.append(float(out[0]))
        peaks.append(int(out[1]))
    return statistics.median(times), statistics.median(peaks)


def main():
    if sys.argv[1] == "--one":
        one(*sys.argv[2:6])
        return 0
    package = sys.argv[1]
    failed = False
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        for task in ("load", "dumps-xml", "dumps-binary"):
            ours, our_peak = measure(package, "proplist", task, path)
            theirs, their_peak = measure(package, "plistlib", task, path)
            ratio = ours / theirs
            line = (f"  {name:22} {task:13} proplist {ours * 1000:8.0f} ms  plistlib "
                    f"{theirs * 1000:8.0f} ms  {ratio:.3f}x (goal <= 0.1x)")
            if task == "load":
                line += f"  peak {our_peak} KiB / {their_peak} KiB"
                failed |= our_peak > their_peak
            failed |= ratio > 0.1
            print(line, flush=True)
    if failed:
        print("  a goal is not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
