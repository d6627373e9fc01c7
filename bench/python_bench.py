# SPDX-License-Identifier: BSD-2-Clause
"""The Python module against plistlib, in the same run: load of the music-library files, and
dumps of what they hold in XML and in binary. Each measurement runs in a process of its own,
so that its peak memory is its own.

usage: python_bench.py <folder holding the proplist package> <library.plist> [<library.bplist>]

Goals: each time at most 0.1x plistlib's; the peak memory of a load no more than plistlib's.

Beside each load stands a floor: the same objects made by marshal.loads, CPython's own fastest
maker of objects from bytes, in a fresh process (dates as floats, which cost less to make than
datetime objects). A load cannot take less than making its objects.
"""

import os
import resource
import statistics
import datetime
import marshal
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("PYTHON_BENCH_ROUNDS", "3"))


def one(package, module_name, task, path):
    """Runs in the child: one task, printing seconds and peak KiB."""
    sys.path.insert(0, package)
    import plistlib
    import proplist
    module = proplist if module_name == "proplist" else plistlib
    if task == "floor":
        with open(path, "rb") as f:
            blob = f.read()
        start = time.perf_counter()
        value = marshal.loads(blob)
        seconds = time.perf_counter() - start
    elif task == "load":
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


def marshalled(package, path, folder):
    """The objects a load of path makes, dates as floats, marshalled into a file of folder."""
    sys.path.insert(0, package)
    import proplist

    def plain(value):
        if isinstance(value, dict):
            return {key: plain(item) for key, item in value.items()}
        if isinstance(value, list):
            return [plain(item) for item in value]
        if isinstance(value, datetime.datetime):
            return value.timestamp()
        if isinstance(value, proplist.UID):
            return value.data
        return value

    with open(path, "rb") as f:
        value = plain(proplist.load(f))
    out = os.path.join(folder, os.path.basename(path) + ".marshal")
    with open(out, "wb") as f:
        marshal.dump(value, f)
    return out


def main():
    if sys.argv[1] == "--one":
        one(*sys.argv[2:6])
        return 0
    if sys.argv[1] == "--marshal":
        print(marshalled(*sys.argv[2:5]))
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
            if task == "load":
                # Made in a process of its own: a child's peak memory counts its parent's
                # at the fork, so the parent must never hold the objects itself.
                with tempfile.TemporaryDirectory() as folder:
                    blob = subprocess.run(
                        [sys.executable, __file__, "--marshal", package, path, folder],
                        check=True, capture_output=True, text=True).stdout.strip()
                    floor, _ = measure(package, "marshal", "floor", blob)
                print(f"  {name:22} {'load floor':13} marshal.loads of the same objects "
                      f"{floor * 1000:8.0f} ms  ({floor / theirs:.3f}x plistlib's load)",
                      flush=True)
    if failed:
        print("  a goal is not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
