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

# The binary form: every type and the edges of its small sizes, written by plistlib and (from
# XML, through libplist) by plistutil. The tests compare what the library reads from each
# with what plistlib and libplist read. Larger edges are made at test time.
D = datetime.datetime
BINARY_SAMPLE = {
    "ascii": "plain text",
    "empty": "",
    "latin": "Caf\u00e9 \u00fcber",
    "cjk": "\u65e5\u672c\u8a9e",
    "emoji": "smile \U0001F600 \U0001D11E",
    "lf": "one\ntwo",
    "cr": "one\rtwo",
    "crlf": "one\r\ntwo\r\n",
    "markup": "<a> & b &lt;",
    "str14": "a" * 14, "str15": "b" * 15, "str16": "c" * 16,
    "str255": "d" * 255, "str256": "e" * 256,
    "utf15": "\u00e9" * 15, "utf16": "\u00e8" * 16,
    "int0": 0, "int255": 255, "int256": 256, "int65535": 65535, "int65536": 65536,
    "int32max": 2**32 - 1, "int32": 2**32, "int63max": 2**63 - 1,
    "int63": 2**63, "int64max": 2**64 - 1,
    "neg1": -1, "neg256": -256, "negmin": -2**63,
    # No 0.0 beside -0.0: plistlib takes them for one value and writes one object.
    "negzero": -0.0, "tenth": 0.1, "third": 1 / 3, "big": 1e300, "tiny": 5e-324,
    "inf": float("inf"), "ninf": float("-inf"),
    "date": D(2024, 3, 5, 14, 7, 9), "before2001": D(1999, 12, 31, 23, 59, 59),
    "epoch": D(2001, 1, 1), "fraction": D(2024, 3, 5, 14, 7, 9, 500000),
    "fractionBefore2001": D(2000, 12, 31, 23, 59, 59, 250000),
    "data0": b"", "data1": b"\x00", "data15": bytes(range(15)), "data16": bytes(range(16)),
    "data256": bytes(range(256)),
    "true": True, "false": False,
    "emptyDict": {}, "emptyArray": [],
    "array15": list(range(15)), "array16": [str(i) for i in range(16)],
    "dict15": {"k%d" % i: i for i in range(15)},
    "dict16": {"k%d" % i: "v%d" % i for i in range(16)},
    "nested": {"a": [{"b": [[], {}, [[[]]]]}], "c": {"d": {"e": True}}},
    "caf\u00e9 key": 1,
    "": "empty key",
}
# What XML cannot hold, or libplist's 32-bit dates cannot: for plistlib's file alone.
BINARY_ONLY = {
    "nul": "a\x00b",
    "nan": float("nan"),
    "ancient": D(1, 1, 1), "far": D(9999, 12, 31, 23, 59, 59), "old": D(1900, 1, 1),
    "uids": [plistlib.UID(0), plistlib.UID(255), plistlib.UID(256), plistlib.UID(2**32)],
}

with open("types.plistlib.bplist", "wb") as f:
    plistlib.dump({**BINARY_SAMPLE, **BINARY_ONLY}, f, fmt=plistlib.FMT_BINARY,
                  sort_keys=False)
xml = plistlib.dumps(BINARY_SAMPLE, sort_keys=False).decode("utf-8")
# plistlib writes no UIDs in XML; libplist takes this form for one.
xml = xml.replace("<key>ascii</key>", "<key>uid</key>\n\t<dict>\n\t\t<key>CF$UID</key>\n"
                  "\t\t<integer>7</integer>\n\t</dict>\n\t<key>ascii</key>", 1)
with open("types.xml.tmp", "w") as f:
    f.write(xml)
subprocess.run(["plistutil", "-i", "types.xml.tmp", "-o", "types.plistutil.bplist", "-f", "bin"],
               check=True)
import os
os.remove("types.xml.tmp")
