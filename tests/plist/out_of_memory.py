#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""A file with one value larger than the memory the process may have: loading it must end in
a load error that names the line, not in the end of the process. And a binary file whose offset
table claims 50 million objects that nothing references: its load takes memory for what the file
references, not for the objects its table claims.

    out_of_memory.py PLIST_DUMP SCRATCH_FOLDER
"""
import os
import shutil
import subprocess
import sys

DUMP, SCRATCH = sys.argv[1:3]
VALUE = 200 * 1000 * 1000
os.makedirs(SCRATCH, exist_ok=True)
path = os.path.join(SCRATCH, "big.plist")
try:
    with open(path, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
                b"<key>big</key><string>")
        chunk = b"x" * (1 << 20)
        for _ in range(VALUE // len(chunk)):
            f.write(chunk)
        f.write(b"</string>\n</dict>\n</plist>\n")
    # Room for the file's bytes but not for a copy of the value as well.
    limit_kib = (VALUE * 3 // 2) // 1024
    run = subprocess.run(["sh", "-c", f'ulimit -v {limit_kib} && exec "$0" "$1"', DUMP, path],
                         capture_output=True, text=True)
    print(run.stdout[:200], run.stderr[:2000])
    if run.returncode != 0 or run.stdout.strip() != '{"error": "Out of memory at line 4"}':
        sys.exit(1)
    os.remove(path)

    objects = 50 * 1000 * 1000
    with open(path, "wb") as f:
        f.write(b"bplist00\xd0")  # the root: an empty dictionary, object 0
        chunk = b"\x08" * (1 << 20)  # every entry of the table points at it
        for _ in range(objects // len(chunk)):
            f.write(chunk)
        f.write(b"\x08" * (objects % len(chunk)))
        f.write(bytes(6) + b"\x01\x01" + objects.to_bytes(8, "big") + bytes(8)
                + (9).to_bytes(8, "big"))
    # Room for the file's bytes and some more, far from 12 bytes an object.
    limit_kib = (objects + 150 * 1000 * 1000) // 1024
    run = subprocess.run(["sh", "-c", f'ulimit -v {limit_kib} && exec "$0" "$1"', DUMP, path],
                         capture_output=True, text=True)
    print(run.stdout[:200], run.stderr[:2000])
    if run.returncode != 0 or run.stdout.strip() != '{"tree": {"dict": []}}':
        sys.exit(1)
finally:
    shutil.rmtree(SCRATCH, ignore_errors=True)
