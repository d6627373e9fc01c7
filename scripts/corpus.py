#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs the proplist tool over real property lists beside Python's plistlib.

    corpus.py PROPLIST TREE WORK [PLIST_CHECK]

Every property list under TREE (a file named *.plist, *.tmTheme or *.tmLanguage, a bundle's
Info.plist template, a GNUstep interface's *.classes, or any file that begins as an XML or
binary property list does) is:

- linted by the tool (exit 0 or 1) and, with PLIST_CHECK, judged by the library's Check; each
  must take what plistlib takes and refuse what it refuses;
- converted by the tool to xml1, binary1 and json, each read back (by plistlib, and json for
  JSON) to what plistlib read from the original, or refused where the form cannot hold a value
  (JSON holds no dates and no data);
- edited with nothing changed (a key inserted and removed again), and read back the same.

It prints "N of M agree", then each disagreement with its reason, and a count of each kind.
"""
import collections
import datetime
import json
import math
import os
import plistlib
import shutil
import subprocess
import sys

TOOL, TREE, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
CHECK = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
# Gorm's .classes files are dictionaries in the text form.
NAMES = (".plist", ".tmtheme", ".tmlanguage", ".plist.in", ".plist.app", ".plist.lib", ".classes")


def is_candidate(path):
    name = os.path.basename(path).lower()
    if name.endswith(NAMES) or name.startswith("info.plist"):
        return True
    try:
        with open(path, "rb") as f:
            head = f.read(512)
    except OSError:
        return False
    return head.startswith(b"bplist00") or (b"<plist" in head and b"<?xml" in head[:64])


def gather():
    found = []
    for folder, _, files in os.walk(TREE):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and is_candidate(path):
                found.append(path)
    return sorted(found)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=60)


def plistlib_read(path):
    try:
        with open(path, "rb") as f:
            return True, plistlib.load(f), ""
    except Exception as e:  # plistlib raises many kinds for a bad file
        return False, None, f"{type(e).__name__}: {e}"


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    return type(a) is type(b) and a == b


def jsonable(value):
    """The value as JSON holds it, or None when JSON cannot (a date or data inside)."""
    if isinstance(value, (datetime.datetime, bytes, bytearray)):
        return None
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            j = jsonable(v)
            if j is None and v is not None:
                return None
            out[k] = j
        return out
    if isinstance(value, list):
        out = [jsonable(v) for v in value]
        return None if any(o is None for o in out) else out
    return value


def first_line(data):
    text = data.decode("utf-8", "replace").strip().splitlines()
    return text[0] if text else ""


def judge(path, scratch):
    """The disagreements of one file: a list of (kind, detail)."""
    problems = []
    took, value, why = plistlib_read(path)
    lint = run("lint", path)
    linted = lint.returncode == 0
    if linted != took:
        problems.append(("lint " + ("takes" if linted else "refuses") + " what plistlib " +
                         ("refuses" if linted else "takes"),
                         first_line(lint.stderr) if not linted else why))
    if CHECK:
        out = subprocess.run([CHECK, path], capture_output=True, timeout=60).stdout
        found = json.loads(out.decode("utf-8", "surrogateescape"))["problems"]
        if (not found) != took:
            problems.append(("Check " + ("takes" if not found else "refuses") + " what plistlib " +
                             ("refuses" if not found else "takes"),
                             f"{found[0][0]}:{found[0][1]}: {found[0][2]}" if found else why))
    if not took:
        return problems
    for form in ("xml1", "binary1", "json"):
        out = os.path.join(scratch, "out." + form)
        converted = run("convert", form, "-o", out, path)
        if form == "json":
            expected = jsonable(value)
            if expected is None:
                if converted.returncode == 0:
                    problems.append(("convert json takes a date or data", ""))
                continue
            if converted.returncode != 0:
                problems.append(("convert json refuses", first_line(converted.stderr)))
                continue
            with open(out, "rb") as f:
                back = json.loads(f.read())
            if not same(expected, back):
                problems.append(("convert json changes values", ""))
            continue
        if converted.returncode != 0:
            problems.append((f"convert {form} refuses", first_line(converted.stderr)))
            continue
        ok, back, why = plistlib_read(out)
        if not ok:
            problems.append((f"convert {form} writes what plistlib refuses", why))
        elif not same(value, back):
            problems.append((f"convert {form} changes values", ""))
    if isinstance(value, dict):
        copy = os.path.join(scratch, "edit.plist")
        shutil.copyfile(path, copy)
        key = "corpusprobe"
        inserted = run("insert", key, "string", "x", copy)
        removed = run("remove", key, copy) if inserted.returncode == 0 else inserted
        if removed.returncode != 0:
            problems.append(("a no-op edit is refused", first_line(removed.stderr)))
        else:
            ok, back, why = plistlib_read(copy)
            if not ok or not same(value, back):
                problems.append(("a no-op edit changes the file", why))
    return problems


def main():
    sys.setrecursionlimit(20000)
    files = gather()
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    disagreements = []
    kinds = collections.Counter()
    forms = collections.Counter()
    for path in files:
        with open(path, "rb") as f:
            head = f.read(8)
        forms["binary" if head.startswith(b"bplist") else "XML" if head.lstrip().startswith(
            (b"<", b"\xef\xbb\xbf<")) else "other (text)"] += 1
        try:
            found = judge(path, WORK)
        except RecursionError:
            found = [("too deep for this script to compare", "")]
        if found:
            disagreements.append((os.path.relpath(path, TREE), found))
            for kind, _ in found:
                kinds[kind] += 1
    agree = len(files) - len(disagreements)
    print(f"{agree} of {len(files)} agree")
    print("forms: " + ", ".join(f"{n} {form}" for form, n in forms.most_common()))
    for path, found in disagreements:
        print(f"- {path}")
        for kind, detail in found:
            print(f"    {kind}" + (f": {detail[:300]}" if detail else ""))
    if kinds:
        print("disagreements by kind:")
        for kind, n in kinds.most_common():
            print(f"  {n:5}  {kind}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
