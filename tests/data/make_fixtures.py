#!/usr/bin/env python3
"""Writes the reader's fixtures: the same property list as other writers lay it out.

Run from this folder; needs python3 and plistutil (Debian's libplist-utils). The outputs
are committed, so the tests need neither.
"""
import datetime
import plistlib
import subprocess

SAMPLE = {
    "Name": "Caf\u00e9 & <Bar>",
    "Lines": "one\ntwo",
    "Count": 42,
    "Negative": -7,
    "Ratio": 0.5,
    "Flag": True,
    "Off": False,
    "When": datetime.datetime(2024, 3, 5, 14, 7, 9),
    "Blob": bytes(range(60)),
    "Empty": "",
    "Nested": {"Inner": "x", "Deeper": {"Leaf": 1}},
    "NoEntries": {},
    "List": ["a", 1, {"k": "v"}, [True, False], []],
}

with open("plistlib.plist", "wb") as f:
    plistlib.dump(SAMPLE, f, sort_keys=False)
with open("plistlib.bplist", "wb") as f:
    plistlib.dump(SAMPLE, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
subprocess.run(["plistutil", "-i", "plistlib.plist", "-o", "plistutil.plist", "-f", "xml"], check=True)
subprocess.run(["plistutil", "-i", "plistlib.plist", "-o", "plistutil.bplist", "-f", "bin"], check=True)

# The plistlib layout with other indentation and line ends, and with comments.
with open("plistlib.plist", "rb") as f:
    text = f.read().decode("utf-8")
with open("two-spaces.plist", "wb") as f:
    f.write(text.replace("\t", "  ").encode("utf-8"))
with open("crlf.plist", "wb") as f:
    f.write(text.replace("\n", "\r\n").encode("utf-8"))
commented = text.replace(
    "<dict>\n\t<key>Name</key>",
    "<dict>\n\t<!-- a comment on one line -->\n\t<key>Name</key>", 1
).replace(
    "\t<key>Count</key>",
    "\t<!-- a comment\n\t     over two lines <key>Fake</key> -->\n\t<?processing instruction?>\n\t<key>Count</key>", 1
)
with open("comments.plist", "wb") as f:
    f.write(commented.encode("utf-8"))
