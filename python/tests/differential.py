# SPDX-License-Identifier: BSD-2-Clause
"""proplist against plistlib on random trees, both forms, both directions.

usage: differential.py <folder holding the proplist package> [trees] [seed]

For each tree:
- XML: proplist.dumps gives plistlib.dumps' bytes, sorted or not; plistlib reads them back
  (the comparison of bytes covers that).
- binary: plistlib reads proplist's bytes back to what it reads from its own; so does
  libplist, where plistutil is installed.
- both forms, plistlib's bytes: proplist.loads gives what plistlib.loads gives, types and
  key order included, also with dict_type and aware_datetime.
- a value one of them refuses, the other refuses with the same exception class.
A failure prints the seed and the tree, to replay it.
"""

import collections
import datetime
import math
import os
import plistlib
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, sys.argv[1])
import proplist  # noqa: E402

TREES = int(sys.argv[2]) if len(sys.argv) > 2 else 400
SEED = int(sys.argv[3]) if len(sys.argv) > 3 else random.randrange(1 << 32)

KEY_CHARS = "abcXYZ019 _-.:$&<>\"'é漢🐍\t\n"
TEXT_CHARS = KEY_CHARS + "\r\x7f\u2028\ufffd"


def text(rng, chars, longest):
    return "".join(rng.choice(chars) for _ in range(rng.randrange(longest)))


def integer(rng):
    return rng.choice([
        0, 1, -1, 255, 256, 65535, 65536, 2**31 - 1, 2**31, 2**32, 2**53 + 1, 2**63 - 1,
        2**63, 2**64 - 1, -2**63, -2**31 - 1, rng.randrange(-2**63, 2**64),
        rng.randrange(-1000, 1000)])


def real(rng):
    return rng.choice([
        0.0, -0.0, 0.5, 1.0, -1.5, 1e16, 1e15, 1e-5, 1e-4, 123456789.125, 1e300, 5e-324,
        float("inf"), float("-inf"), float("nan"), 0.1 + 0.2, rng.uniform(-1e10, 1e10),
        rng.random(), math.pi * 10 ** rng.randrange(-30, 30)])


def date(rng):
    moment = datetime.datetime(1, 1, 1) + datetime.timedelta(
        seconds=rng.randrange(0, 315537897599), microseconds=rng.choice([0, 0, 500000, 1,
                                                                        rng.randrange(10**6)]))
    return moment


def scalar(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return text(rng, TEXT_CHARS, 12)
    if kind == 1:
        return integer(rng)
    if kind == 2:
        return real(rng)
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        return bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 2, 3, 40, 57, 58, 200])))
    if kind == 5:
        return date(rng)
    if kind == 6:
        return bytearray(b"\x00\xff" * rng.randrange(4))
    return "plain"


def tree(rng, depth):
    if depth > 6 or rng.random() < 0.35:
        return scalar(rng)
    if rng.random() < 0.5:
        return {text(rng, KEY_CHARS, 6): tree(rng, depth + 1) for _ in range(rng.randrange(6))}
    items = [tree(rng, depth + 1) for _ in range(rng.randrange(6))]
    return tuple(items) if rng.random() < 0.2 else items


def same(a, b):
    """Equal, of the same types, dictionaries in the same order, NaN equal to NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b) or (
            math.isnan(a) and math.isnan(b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def same_read(ours, theirs, source):
    """ours equals what plistlib read of its own bytes (theirs), but for reals, which must
    equal the source's: plistlib's binary writer shares one object between 0.0 and -0.0, which
    compare equal, and so reads -0.0 back as 0.0 when both are in a tree."""
    if isinstance(source, float):
        return same(ours, source)
    if isinstance(source, dict):
        return (type(ours) is type(theirs) and list(ours) == list(theirs) and
                all(same_read(ours[k], theirs[k], source[k]) for k in theirs))
    if isinstance(source, (list, tuple)):
        return (type(ours) is type(theirs) is list and len(ours) == len(theirs) and
                all(same_read(*trio) for trio in zip(ours, theirs, source)))
    return same(ours, theirs)


def outcome(call):
    try:
        return call(), None
    except Exception as error:  # the class is compared, not the message
        return None, type(error)


failures = []


def check(what, ok, value):
    if not ok:
        failures.append(what)
        print(f"FAIL {what} (seed {SEED})\n  tree: {value!r}", file=sys.stderr)


def libplist_reads(data):
    """What libplist reads from binary bytes and writes back in the binary form, as plistlib
    reads it; None without plistutil."""
    if shutil.which("plistutil") is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.bplist")
        target = os.path.join(folder, "out.bplist")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run(["plistutil", "-i", source, "-o", target, "-f", "bin"], check=True)
        with open(target, "rb") as f:
            return plistlib.load(f)


def main():
    rng = random.Random(SEED)
    libplist_checks = 0
    for n in range(TREES):
        value = tree(rng, 0)
        for sort_keys in (True, False):
            ours, our_error = outcome(lambda: proplist.dumps(value, sort_keys=sort_keys))
            theirs, their_error = outcome(lambda: plistlib.dumps(value, sort_keys=sort_keys))
            check(f"tree {n}: XML dumps, sort_keys={sort_keys}: {our_error} / {their_error}",
                  ours == theirs and our_error == their_error, value)
            ours, our_error = outcome(
                lambda: proplist.dumps(value, fmt=proplist.FMT_BINARY, sort_keys=sort_keys))
            theirs, their_error = outcome(
                lambda: plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=sort_keys))
            check(f"tree {n}: binary dumps refused alike: {our_error} / {their_error}",
                  our_error == their_error, value)
            if ours is None or theirs is None:
                continue
            expected = plistlib.loads(theirs, dict_type=collections.OrderedDict)
            check(f"tree {n}: plistlib reads our binary bytes as its own",
                  same_read(plistlib.loads(ours, dict_type=collections.OrderedDict), expected,
                            value), value)
            if sort_keys and libplist_checks < 40:
                libplist_checks += 1
                read = libplist_reads(ours)
                if read is not None:
                    check(f"tree {n}: libplist reads our binary bytes as plistlib does",
                          same_read(read, plistlib.loads(theirs), value), value)
        for fmt in (plistlib.FMT_XML, plistlib.FMT_BINARY):
            data, error = outcome(lambda: plistlib.dumps(value, fmt=fmt))
            if data is None:
                continue
            for options in ({}, {"dict_type": collections.OrderedDict},
                            {"aware_datetime": True}):
                ours, our_error = outcome(lambda: proplist.loads(data, **options))
                expected = plistlib.loads(data, **{k: v for k, v in options.items()
                                                   if k != "aware_datetime"})
                if options.get("aware_datetime"):
                    expected = aware(expected)
                check(f"tree {n}: loads of plistlib's {fmt.name} with {options}: {our_error}",
                      our_error is None and same(ours, expected), value)
    if failures:
        print(f"{len(failures)} differences; replay with seed {SEED}", file=sys.stderr)
        return 1
    print(f"{TREES} trees agree (seed {SEED})")
    return 0


def aware(value):
    """value with every date given UTC, as aware_datetime=True reads dates."""
    if isinstance(value, datetime.datetime):
        return value.replace(tzinfo=datetime.timezone.utc)
    if isinstance(value, dict):
        return type(value)((k, aware(v)) for k, v in value.items())
    if isinstance(value, list):
        return [aware(v) for v in value]
    return value


if __name__ == "__main__":
    sys.exit(main())
