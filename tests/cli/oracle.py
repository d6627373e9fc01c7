#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Compares what the installed proplist reads and writes with Python's plistlib and json:
plistlib and json read what proplist writes (XML, binary, JSON; whole files and extracted
values) as the tree that was given, and proplist reads what plistlib and json write as that
same tree. Reals are compared bit for bit, and integers and reals are kept apart.

usage: oracle.py PROGRAM SCRATCH_FOLDER
"""
import datetime
import json
import os
import plistlib
import random
import shutil
import struct
import subprocess
import sys

program, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
failures = []


def run(*args, stdin=b""):
    result = subprocess.run([program, *args], input=stdin, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"proplist {' '.join(args)}: exit {result.returncode}: "
                           f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def same(a, b):
    """Equal trees, with reals equal in their bits and bool, int and float told apart."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, dict):
        return list(a.keys()) == list(b.keys()) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def first_difference(a, b, where="root"):
    if isinstance(a, dict) and isinstance(b, dict):
        if list(a.keys()) != list(b.keys()):
            return f"{where}: keys {list(a.keys())!r:.200} and {list(b.keys())!r:.200}"
        for k in a:
            found = first_difference(a[k], b[k], f"{where}.{k!r}")
            if found:
                return found
        return None
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, f"{where}[{i}]")
            if found:
                return found
        return None
    return None if same(a, b) else f"{where}: {a!r:.100} and {b!r:.100}"


def check(name, expected, produce):
    try:
        got = produce()
    except RuntimeError as error:
        failures.append(f"{name}: {error}")
        return
    if not same(expected, got):
        failures.append(f"{name}: {first_difference(expected, got)}")


rng = random.Random(19)


def random_real():
    while True:
        value = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
        if value == value and abs(value) != float("inf"):
            return value


def random_text():
    # No carriage return: an XML reader makes a line break of it (plistlib as well).
    alphabet = "aZ09 .\\\t\n&<>\"'é€😀\u2028"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))


def json_tree(depth=0):
    tree = {}
    for i in range(rng.randint(1, 6)):
        kind = rng.randint(0, 7 if depth < 4 else 4)
        key = random_text() + str(i)
        if kind == 0:
            tree[key] = rng.choice([0, 1, -1, 2**63 - 1, -2**63, 2**64 - 1, rng.getrandbits(40)])
        elif kind == 1:
            tree[key] = random_real()
        elif kind == 2:
            # No -0.0: plistlib's binary writer shares equal objects, and 0.0 == -0.0.
            tree[key] = rng.choice([True, False, 0.0, 1.0, 1e300, 5e-324])
        elif kind in (3, 4):
            tree[key] = random_text()
        elif kind == 5:
            tree[key] = [random_text(), random_real(), rng.getrandbits(20), json_tree(depth + 1)]
        else:
            tree[key] = json_tree(depth + 1)
    return tree


def plist_tree():
    tree = json_tree()
    tree["when"] = datetime.datetime(1999, 12, 31, 23, 59, 59)
    tree["blob"] = bytes(rng.getrandbits(8) for _ in range(100))
    tree["list"] = [datetime.datetime(2024, 2, 29, 0, 0, 0), b"", {}, []]
    return tree


def path(name):
    return os.path.join(scratch, name)


for round_ in range(12):
    tree = json_tree()
    full = plist_tree()

    # plistlib writes, proplist reads and writes JSON, json reads it.
    for fmt, suffix in ((plistlib.FMT_XML, "plist"), (plistlib.FMT_BINARY, "bplist")):
        source = path(f"r{round_}.{suffix}")
        with open(source, "wb") as f:
            plistlib.dump(tree, f, fmt=fmt, sort_keys=False)
        check(f"round {round_} {suffix} read as JSON", tree,
              lambda: json.loads(run("convert", "json", "-o", "-", source)))
        # proplist writes each form, plistlib reads it.
        for target in ("xml1", "binary1"):
            check(f"round {round_} {suffix} to {target}", tree,
                  lambda: plistlib.loads(run("convert", target, "-o", "-", source)))

    # Dates and data: through both forms and back, read by plistlib.
    source = path(f"full{round_}.bplist")
    with open(source, "wb") as f:
        plistlib.dump(full, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
    for target in ("xml1", "binary1"):
        check(f"round {round_} full to {target}", full,
              lambda: plistlib.loads(run("convert", target, "-o", "-", source)))

    # json writes, proplist reads it and writes both forms, plistlib reads them.
    source = path(f"r{round_}.json")
    with open(source, "w") as f:
        json.dump(tree, f)
    for target in ("xml1", "binary1", "json"):
        read = json.loads if target == "json" else plistlib.loads
        check(f"round {round_} JSON to {target}", tree,
              lambda: read(run("convert", target, "-o", "-", source)))

    # Every value of the top level extracted on its own.
    xml_source = path(f"r{round_}.plist")
    for key, value in tree.items():
        keypath = key.replace("\\", "\\\\").replace(".", "\\.")
        check(f"round {round_} extract {key!r} json", value,
              lambda: json.loads(run("extract", keypath, "json", xml_source)))
        check(f"round {round_} extract {key!r} xml1", value,
              lambda: plistlib.loads(run("extract", keypath, "xml1", xml_source)))

for failure in failures:
    print("FAIL", failure)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
