#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Python's plistlib as an independent oracle for the library's binary form.

    plistlib_oracle.py describe FILE...  prints the canonical description of each property
                                         list, one line each
    plistlib_oracle.py edges FOLDER      writes binary files at the edges of the format's sizes
    plistlib_oracle.py roots FOLDER      writes NAME.xml and NAME.bplist for each root of
                                         ROOTS, a value of every type

The canonical description is the one Canonical() in BinaryTest.cpp gives the library's tree:
dict{key:type=value, ...} and array[type=value, ...], text bytes outside printable ASCII as
\\xHH, reals as the hex of their 64 bits, dates as whole seconds (toward the past).
"""
import base64
import datetime
import math
import plistlib
import struct
import sys


def escaped(text):
    out = []
    for byte in text.encode("utf-8"):
        if byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    return "".join(out)


def describe(value):
    if isinstance(value, bool):
        return "boolean=" + ("true" if value else "false")
    if isinstance(value, int):
        return "integer=%d" % value
    if isinstance(value, float):
        return "real=nan" if math.isnan(value) else "real=" + struct.pack(">d", value).hex()
    if isinstance(value, str):
        return "string=" + escaped(value)
    if isinstance(value, bytes):
        return "data=" + base64.b64encode(value).decode()
    if isinstance(value, datetime.datetime):
        v = value.replace(microsecond=0)
        return "date=%04d-%02d-%02dT%02d:%02d:%02dZ" % (
            v.year, v.month, v.day, v.hour, v.minute, v.second)
    if isinstance(value, plistlib.UID):
        return "dict{CF$UID:integer=%d}" % value.data
    if isinstance(value, dict):
        return "dict{" + ", ".join(escaped(k) + ":" + describe(v) for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "array[" + ", ".join(describe(v) for v in value) + "]"
    raise TypeError(type(value))


def edges(folder):
    """Files whose counts and lengths sit on either side of where their encoding grows."""
    def dump(name, value):
        with open(folder + "/" + name, "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)

    for n in (14, 15, 16, 255, 256, 65535, 65536):
        dump("string-%d.bplist" % n, {"s": "x" * n, "u": "\u00e9" * n})
        dump("data-%d.bplist" % n, {"d": bytes(i % 256 for i in range(n))})
        dump("array-%d.bplist" % n, {"a": list(range(n))})
        dump("dict-%d.bplist" % n, {"k%d" % i: i for i in range(n)})
    # Root, key, array and distinct integers: n objects in all, so references grow from one
    # byte to two past 256 objects and from two to four past 65,536.
    for n in (255, 256, 257, 65535, 65536, 65537):
        dump("objects-%d.bplist" % n, {"a": list(range(1000, 1000 + n - 3))})


# Roots of every type, as other programs write them.
ROOTS = {
    "array-empty": [],
    "array-mixed": [1, "two", 3.5, True, {"k": [b"\x00\x01"]},
                    datetime.datetime(2024, 3, 5, 14, 7, 9)],
    "array-nested": [[[]], [1, [2, [3]]], {}],
    "string": "hello & <world>",
    "string-unicode": "h\u00e9llo \u20ac \U0001F600",
    "string-empty": "",
    "integer": 42,
    "integer-negative": -7,
    "integer-largest": 2 ** 64 - 1,
    "integer-smallest": -(2 ** 63),
    "real": 2.5,
    "real-large": 1e300,
    "true": True,
    "false": False,
    "date": datetime.datetime(2024, 3, 5, 14, 7, 9),
    "data": b"\x00\xff\x10",
    "data-empty": b"",
    "dict": {"a": [1, 2]},
}


def roots(folder):
    for name, value in ROOTS.items():
        with open(folder + "/" + name + ".xml", "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)
        with open(folder + "/" + name + ".bplist", "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)


if __name__ == "__main__":
    if sys.argv[1] == "describe":
        for name in sys.argv[2:]:
            with open(name, "rb") as f:
                print(describe(plistlib.load(f)))
    elif sys.argv[1] == "edges":
        edges(sys.argv[2])
    elif sys.argv[1] == "roots":
        roots(sys.argv[2])
