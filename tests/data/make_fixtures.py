#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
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

# Small files in every layout an XML writer may choose, and broken files the reader must
# refuse (root-array and dict-only-in-comment only where a root dictionary is asked for). tests/plist/differential.py compares the library's reading of each with plistlib's.
import os

HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n'

LAYOUTS = {
    "space-before-gt": HEAD + '<dict>\n\t<key >a</key >\n\t<string >x</string >\n\t<key>b</key>\n\t<string>y</string\n\t>\n</dict >\n</plist >\n',
    "cdata": HEAD + '<dict>\n\t<key>a</key>\n\t<string><![CDATA[a < b & c]]></string>\n\t<key><![CDATA[k<]]>ey</key>\n\t<string>1<![CDATA[]]>2<![CDATA[<dict>]]>3</string>\n</dict>\n</plist>\n',
    "one-line": '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>a</key><string>x</string><key>n</key><dict><key>i</key><integer>1</integer></dict><key>l</key><array><true/><false/><dict/><array/></array></dict></plist>',
    "comments-and-pis": HEAD + '<!-- before the root <dict> -->\n<dict><!-- c --><key>a<!-- in a key --></key><?pi x?><string>x<!-- in a text -->y<?pi?>z</string>\n<!-- <key>fake</key><string>no</string> -->\n<key>b</key><array><!-- --><integer>1</integer><?pi?></array></dict>\n</plist>\n',
    "entities": HEAD + '<dict>\n\t<key>&lt;&amp;&gt;&quot;&apos;</key>\n\t<string>&#65;&#x42;&#xe9;&#128512; &amp;amp;</string>\n</dict>\n</plist>\n',
    "bom": '\ufeff' + HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n',
    "crlf-in-text": (HEAD + '<dict>\n\t<key>a</key>\n\t<string>one\ntwo\n</string>\n</dict>\n</plist>\n').replace('\n', '\r\n'),
    "cr-only": (HEAD + '<dict>\n\t<key>a</key>\n\t<string>one\ntwo</string>\n</dict>\n</plist>\n').replace('\n', '\r'),
    "no-doctype-no-decl": '<plist version="1.0"><dict><key>a</key><integer> 42 </integer><key>r</key><real>\n1.5\n</real></dict></plist>',
    "doctype-with-subset": '<?xml version="1.0"?>\n<!DOCTYPE plist [\n  <!ELEMENT plist ANY>\n  <!-- a "quoted" ] comment -->\n]>\n<plist><dict><key>a</key><string>b</string></dict></plist>\n',
    "attributes": HEAD + '<dict id="x > y" class=\'z\'>\n<key>a</key><string lang="en">b</string>\n</dict>\n</plist>\n',
    "several-per-line": HEAD + '<dict><key>a</key><string>1</string><key>b</key>\n<string>2</string><key>c</key><array><string>x</string><string>y</string>\n<string>z</string></array></dict></plist>\n',
    "empty-root": HEAD + '<dict/>\n</plist>\n',
    "empty-elements": HEAD + '<dict><key/><string/><key>t</key><true></true><key>s</key><string></string><key>d</key><data></data><key>e</key><dict></dict></dict></plist>\n',
    "whitespace-kept": HEAD + '<dict>\n\t<key> spaced key </key>\n\t<string>\n\t\tindented\n\t</string>\n</dict>\n</plist>\n',
    "duplicate-keys": HEAD + '<dict><key>a</key><string>1</string><key>b</key><string>2</string><key>a</key><dict><key>x</key><true/></dict><key>a</key><integer>3</integer></dict></plist>\n',
    "hex-integer": HEAD + '<dict><key>h</key><integer>0x1F</integer><key>big</key><integer>18446744073709551615</integer><key>neg</key><integer>-9223372036854775808</integer></dict></plist>\n',
    "data-over-lines": HEAD + '<dict><key>d</key><data>\n\tAAEC\n\tAwQF\n</data></dict></plist>\n',
    "no-plist-element": '<?xml version="1.0" encoding="UTF-8"?>\n<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n',
    "utf-16": "UTF16" + HEAD.replace("UTF-8", "UTF-16") + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n',
    "after-the-root": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n<!-- c -->\n<?pi x?>\n</plist>\n<!-- after -->\n\n',
}

BROKEN = {
    "truncated-before-root-end": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n',
    "truncated-inside-element": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b',
    "truncated-inside-tag": HEAD + '<dict>\n\t<key>a</key>\n\t<str',
    "root-array": HEAD + '<array>\n\t<dict>\n\t\t<key>a</key>\n\t\t<string>b</string>\n\t</dict>\n</array>\n</plist>\n',
    "mismatched-end-tag": HEAD + '<dict>\n\t<key>a</key>\n\t<array>\n\t\t<string>b</string>\n\t</dict>\n</dict>\n</plist>\n',
    "stray-end-tag": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n\t</string>\n</dict>\n</plist>\n',
    "end-tag-of-other-element": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</integer>\n</dict>\n</plist>\n',
    "key-without-value": HEAD + '<dict>\n\t<key>a</key>\n\t<key>b</key>\n\t<string>c</string>\n</dict>\n</plist>\n',
    "key-without-value-at-end": HEAD + '<dict>\n\t<key>a</key>\n</dict>\n</plist>\n',
    "value-without-key": HEAD + '<dict>\n\t<string>a</string>\n</dict>\n</plist>\n',
    "key-in-array": HEAD + '<dict>\n\t<key>l</key>\n\t<array>\n\t\t<key>a</key>\n\t</array>\n</dict>\n</plist>\n',
    "dict-only-in-comment": HEAD + '<!--\n<dict>\n-->\n<array>\n</array>\n</plist>\n',
    "latin1-declared": '<?xml version="1.0" encoding="ISO-8859-1"?>\n<plist version="1.0">\n<dict>\n\t<key>a</key>\n\t<string>caf\xe9</string>\n</dict>\n</plist>\n',
    "latin1-bytes": HEAD + '<dict>\n\t<key>a</key>\n\t<string>caf\udce9</string>\n</dict>\n</plist>\n',
    "unterminated-comment": HEAD + '<dict>\n\t<key>a</key>\n\t<!-- never closed\n\t<string>b</string>\n</dict>\n</plist>\n',
    "element-inside-text": HEAD + '<dict>\n\t<key>a</key>\n\t<string>x<b>y</b></string>\n</dict>\n</plist>\n',
    "stray-dict-end": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n\t<key>c</key>\n\t<string>d</string>\n</dict>\n</plist>\n',
    "second-root": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n<dict/>\n</plist>\n',
    "text-after-root": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\njunk\n</plist>\n',
    "element-after-plist-end": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n<key>c</key>\n',
    "plist-end-missing": HEAD + '<dict>\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n',
    "declared-entity": '<?xml version="1.0"?>\n<!DOCTYPE plist [\n<!ENTITY e "<key>x</key>">\n]>\n<plist version="1.0">\n<dict>\n\t<key>a</key>\n\t<string>&e;</string>\n</dict>\n</plist>\n',
}

for folder, table in (("layouts", LAYOUTS), ("broken", BROKEN)):
    os.makedirs(folder, exist_ok=True)
    for name, text in table.items():
        encoding = {"latin1-declared": "latin-1", "utf-16": "utf-16"}.get(name, "utf-8")
        if name == "utf-16":
            text = text[len("UTF16"):]
        with open(os.path.join(folder, name + ".plist"), "wb") as f:
            f.write(text.encode(encoding, errors="surrogateescape"))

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
