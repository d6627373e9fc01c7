#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Differential test of the library's reader and writer against plistlib and libplist.

    differential.py PLIST_DUMP DATA_FOLDER SCRATCH_FOLDER [TREES] [SEED]

1. Every fixture in DATA_FOLDER/layouts is read by the library to the tree plistlib reads;
   every fixture in DATA_FOLDER/broken is refused.
2. Random trees are written in several layouts (plistlib's, libplist's, one line, with
   comments, CDATA, references and odd white space, CRLF and a byte-order mark) and must read
   back to the same tree; the library's own save of each is read back by plistlib.
"""
import base64
import datetime
import glob
import json
import math
import os
import plistlib
import random
import shutil
import subprocess
import sys

DUMP, DATA, SCRATCH = sys.argv[1:4]
TREES = int(sys.argv[4]) if len(sys.argv) > 4 else 60
SEED = int(sys.argv[5]) if len(sys.argv) > 5 else 20240305
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what[:2000], file=sys.stderr)


def dump(paths):
    out = subprocess.run([DUMP] + paths, check=True, capture_output=True).stdout
    return [json.loads(line) for line in out.decode("utf-8", "surrogateescape").split("\n") if line]


def same(ours, theirs, where="root"):
    """Whether the library's JSON node holds what plistlib's object holds."""
    if isinstance(theirs, dict):
        if not (isinstance(ours, dict) and "dict" in ours):
            return fail(f"{where}: not a dictionary: {ours!r:.200}")
        entries = ours["dict"]
        if [k for k, _ in entries] != list(theirs.keys()):
            return fail(f"{where}: keys {[k for k, _ in entries]!r:.300} != {list(theirs)!r:.300}")
        return all(same(v, theirs[k], f"{where}/{k}") for k, v in entries)
    if isinstance(theirs, list):
        if not (isinstance(ours, dict) and "array" in ours):
            return fail(f"{where}: not an array: {ours!r:.200}")
        if len(ours["array"]) != len(theirs):
            return fail(f"{where}: {len(ours['array'])} elements, not {len(theirs)}")
        return all(same(v, t, f"{where}/{i}") for i, (v, t) in enumerate(zip(ours["array"], theirs)))
    kind, text = ours if isinstance(ours, list) else (None, None)
    if isinstance(theirs, bool):
        ok = kind == "boolean" and text == ("true" if theirs else "false")
    elif isinstance(theirs, int):
        ok = kind == "integer" and int(text, 16 if text.startswith("0x") else 10) == theirs
    elif isinstance(theirs, float):
        ok = kind == "real" and (float(text) == theirs or math.isclose(float(text), theirs, rel_tol=1e-15))
    elif isinstance(theirs, datetime.datetime):
        ok = kind == "date" and datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ") == theirs
    elif isinstance(theirs, bytes):
        ok = kind == "data" and base64.b64decode(text) == theirs
    else:
        ok = kind == "string" and text == theirs
    if not ok:
        fail(f"{where}: {ours!r:.300} is not {theirs!r:.300}")
    return ok


# --- 1. The fixtures -------------------------------------------------------------------------

fixtures = sorted(glob.glob(os.path.join(DATA, "layouts", "*.plist")))
for path, result in zip(fixtures, dump(fixtures)):
    with open(path, "rb") as f:
        expected = plistlib.load(f)
    if "error" in result:
        fail(f"{os.path.basename(path)}: refused: {result['error']}")
    else:
        same(result["tree"], expected, os.path.basename(path))

broken = sorted(glob.glob(os.path.join(DATA, "broken", "*.plist")))
for path, result in zip(broken, dump(broken)):
    if "error" not in result:
        fail(f"{os.path.basename(path)}: read, though it is broken: {result!r:.300}")

# --- 2. Random trees in several layouts --------------------------------------------------------

rng = random.Random(SEED)
ALPHABET = ["a", "b", "Z", "0", " ", "\t", "\n", "&", "<", ">", '"', "'", "]]>", ";", "&amp;",
            "\u00e9", "\u65e5", "\U0001F600", "-->", "<![CDATA[", "\u2028"]


def text():
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randrange(0, 8)))


def scalar():
    kind = rng.randrange(7)
    if kind == 0:
        return text()
    if kind == 1:
        return rng.choice([0, 1, -1, 42, -2**63, 2**63 - 1, 2**64 - 1, rng.randrange(-10**9, 10**9)])
    if kind == 2:
        return rng.choice([0.0, 0.1, -2.5, 1e300, 5e-324, 1 / 3, rng.uniform(-1e6, 1e6)])
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        return datetime.datetime(rng.randrange(1900, 9999), rng.randrange(1, 13), rng.randrange(1, 29),
                                 rng.randrange(24), rng.randrange(60), rng.randrange(60))
    if kind == 5:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 70)))
    return ""


def tree(depth=0):
    if depth > 3 or rng.random() < 0.3:
        return scalar()
    if rng.random() < 0.5:
        return {text() + str(i): tree(depth + 1) for i in range(rng.randrange(0, 6))}
    return [tree(depth + 1) for _ in range(rng.randrange(0, 6))]


def escape(s, style):
    """s as XML text: references of either kind, or CDATA sections."""
    if style == "cdata" and s:
        return "<![CDATA[" + s.replace("]]>", "]]]]><![CDATA[>") + "]]>"
    table = {"&": "&amp;", "<": "&lt;", ">": "&gt;"}
    if style == "refs":
        table.update({"<": "&#60;", "a": "&#97;", "\u00e9": "&#xE9;", '"': "&quot;", "'": "&apos;"})
    return "".join(table.get(c, c) for c in s)


def write(value, style, out, indent=""):
    """One element, laid out as style asks: "line" (all on one line) or "mixed" (comments,
    processing instructions, CDATA, references and white space in tags)."""
    nl = "" if style == "line" else "\n"
    mixed = style == "mixed"

    def pad():
        return rng.choice(["", " ", "\n", "<!-- c -->", "<?pi x?>", " <!--\n-->\t"]) if mixed else ""

    def text_style():
        return rng.choice(["plain", "refs", "cdata"]) if mixed else "plain"

    def tag(name):
        return f"<{name}{rng.choice(['', ' ', chr(10)]) if mixed else ''}>"

    def end(name):
        return f"</{name}{rng.choice(['', ' ', chr(9)]) if mixed else ''}>"

    if isinstance(value, dict):
        out.append(indent + tag("dict") + nl)
        for k, v in value.items():
            out.append(indent + pad() + tag("key") + escape(k, text_style()) + end("key") + pad() + nl)
            write(v, style, out, indent + ("" if style == "line" else "\t"))
        out.append(indent + end("dict") + nl)
    elif isinstance(value, list):
        out.append(indent + tag("array") + nl)
        for v in value:
            out.append(pad())
            write(v, style, out, indent + ("" if style == "line" else "\t"))
        out.append(indent + end("array") + nl)
    elif isinstance(value, bool):
        out.append(indent + ("<true/>" if value else ("<false></false>" if mixed else "<false/>")) + nl)
    elif isinstance(value, int):
        out.append(indent + tag("integer") + (" " if mixed else "") + str(value) + end("integer") + nl)
    elif isinstance(value, float):
        out.append(indent + tag("real") + repr(value) + end("real") + nl)
    elif isinstance(value, datetime.datetime):
        out.append(indent + tag("date") + value.strftime("%Y-%m-%dT%H:%M:%SZ") + end("date") + nl)
    elif isinstance(value, bytes):
        encoded = base64.b64encode(value).decode()
        if mixed:
            encoded = "\n\t".join(encoded[i:i + 20] for i in range(0, len(encoded), 20))
        out.append(indent + tag("data") + encoded + end("data") + nl)
    else:
        out.append(indent + tag("string") + escape(value, text_style()) + end("string") + nl)


def own_layout(value, style):
    out = []
    write(value, style, out)
    body = "".join(out)
    if style == "line":
        return '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">' + body + "</plist>"
    head = ('\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n<!-- made by hand -->\r\n'
            '<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "x.dtd">\r\n<plist version="1.0">\r\n')
    # Line ends as CRLF; a text's own line feeds stay as references, which line-end handling
    # leaves alone.
    return head + body.replace("\n", "\r\n") + "</plist>\r\n"


if os.path.isdir(SCRATCH):
    shutil.rmtree(SCRATCH)
os.makedirs(SCRATCH)
plistutil = shutil.which("plistutil")
if plistutil is None:
    fail("plistutil (libplist-utils) is not installed")
cases = []
for n in range(TREES):
    value = {text() + str(i): tree(1) for i in range(rng.randrange(0, 8))}
    base = os.path.join(SCRATCH, f"t{n}")
    with open(base + "-plistlib.plist", "wb") as f:
        plistlib.dump(value, f, sort_keys=False)
    with open(base + "-plistlib-binary.plist", "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
    layouts = ["plistlib"]
    if plistutil:
        subprocess.run([plistutil, "-i", base + "-plistlib-binary.plist", "-o", base + "-libplist.plist",
                        "-f", "xml"], check=True)
        layouts.append("libplist")
    for style in ("line", "mixed"):
        # Text in mixed style may not hold what the layout's own white space would change.
        with open(f"{base}-{style}.plist", "wb") as f:
            f.write(own_layout(value, style).encode("utf-8"))
        layouts.append(style)
    for layout in layouts:
        path = f"{base}-{layout}.plist"
        with open(path, "rb") as f:
            try:
                check = plistlib.load(f)
            except Exception as e:  # the layout writer's own fault, not the reader's
                fail(f"{path}: plistlib cannot read the layout: {e}")
                continue
        if layout != "libplist" and check != value:
            fail(f"{path}: the layout does not hold the tree")
            continue
        cases.append((path, check))

results = dump([path for path, _ in cases])
read = []
for (path, expected), result in zip(cases, results):
    if "error" in result:
        fail(f"{path}: refused: {result['error']}")
    elif same(result["tree"], expected, path):
        read.append((path, expected))

# The library's own save of what it read: plistlib and the library read it alike.
copies = []
for path, _ in read:
    copies += [path, path + ".saved"]
copy = subprocess.run([DUMP, "--copy"] + copies, capture_output=True)
if copy.returncode != 0:
    fail(f"could not save: {copy.stderr!r:.2000}")
saved = [path + ".saved" for path, _ in read]
for (path, expected), result in zip(read, dump(saved)):
    with open(path + ".saved", "rb") as f:
        theirs = plistlib.load(f)
    same(result.get("tree"), theirs, path + ".saved")
    same(result.get("tree"), expected, path + ".saved")

print(f"{len(fixtures)} fixtures, {len(broken)} broken files, {len(cases)} random files; "
      f"{len(failures)} failures")
sys.exit(1 if failures else 0)
