#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs the installed proplist over a table of command lines, each with its expected standard
output, a pattern for its standard error and its exit status, in a scratch folder of fixtures
made afresh for every case.

usage: cases.py PROGRAM DATA_FOLDER SCRATCH_FOLDER
"""
import datetime
import json
import os
import plistlib
import re
import shutil
import subprocess
import sys

program, data, scratch = (os.path.abspath(a) for a in sys.argv[1:4])

INFO = {
    "CFBundleName": "Demo",
    "CFBundleVersion": "41",
    "Count": 3,
    "Big": 18446744073709551615,
    "Ratio": 0.1,
    "Enabled": True,
    "Built": datetime.datetime(2024, 3, 5, 14, 7, 9),
    "Icon": b"\x00\x01\xfe\xff",
    "dotted.key": "dot",
    "back\\slash": "slash",
    "123": "digits",
    "Tracks": [
        {"Name": "Blue in Green", "Time": 337},
        {"Name": "So What", "Time": 562},
    ],
    "Tags": ["jazz", "modal"],
    "Empty": {},
}
PLAIN = {"Name": "x", "N": 7, "R": 2.5, "On": False, "List": [1, "two", 3.0], "Sub": {"k": "v"}}


def fixtures(folder):
    with open(os.path.join(folder, "info.plist"), "wb") as f:
        plistlib.dump(INFO, f, sort_keys=False)
    with open(os.path.join(folder, "info.bplist"), "wb") as f:
        plistlib.dump(INFO, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
    with open(os.path.join(folder, "plain.plist"), "wb") as f:
        plistlib.dump(PLAIN, f, sort_keys=False)
    with open(os.path.join(folder, "plain.json"), "w") as f:
        json.dump(PLAIN, f)
    shutil.copy(os.path.join(data, "broken", "key-without-value.plist"), folder)
    shutil.copy(os.path.join(data, "broken", "root-array.plist"), folder)
    with open(os.path.join(folder, "truncated.bplist"), "wb") as f:
        f.write(open(os.path.join(folder, "info.bplist"), "rb").read()[:-20])
    for name in ("project.pbxproj", "Localizable-utf16le.strings", "gnustep-defaults.plist"):
        shutil.copy(os.path.join(data, "openstep", name), folder)
    shutil.copy(os.path.join(data, "openstep", "broken", "missing-semicolon.plist"), folder)
    os.mkdir(os.path.join(folder, "folder"))
    os.mkfifo(os.path.join(folder, "pipe"))


def load(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return plistlib.load(f)


def raw(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def info_with(**changes):
    tree = dict(INFO)
    tree.update(changes)
    return tree


ANY = None
# Each case: name, arguments, then keywords: stdin, out (exact text, or a compiled pattern),
# err (a pattern searched for; "" means standard error must be empty), status, check (called
# with the folder after the run; returns a failure text or None).
CASES = [
    # --- lint ---
    ("lint readable verb", ["lint", "info.plist", "info.bplist"],
     dict(out="info.plist: OK\ninfo.bplist: OK\n", err="", status=0)),
    ("lint plutil spelling", ["-lint", "info.plist"], dict(out="info.plist: OK\n", status=0)),
    ("lint without a verb", ["info.plist", "plain.json"],
     dict(out="info.plist: OK\nplain.json: OK\n", status=0)),
    ("lint -s is silent", ["lint", "-s", "info.plist"], dict(out="", err="", status=0)),
    ("lint names the line", ["lint", "info.plist", "key-without-value.plist"],
     dict(out="info.plist: OK\n",
          err=r"^proplist: key-without-value\.plist: line 6: Key a has no value\n$", status=1)),
    ("lint of a truncated binary file", ["lint", "truncated.bplist"],
     dict(out="", err=r"^proplist: truncated\.bplist: ", status=1)),
    ("lint of a root array", ["lint", "root-array.plist"],
     dict(err=r"proplist: root-array\.plist: Not a plist file", status=1)),
    ("lint of a missing file", ["lint", "missing.plist"],
     dict(err=r"^proplist: missing\.plist: No such file or directory", status=1)),
    ("lint of a folder", ["lint", "folder"],
     dict(err=r"^proplist: folder: is a directory", status=1)),
    ("lint of standard input", ["lint", "-"], dict(stdin=b"<plist><dict/></plist>",
                                                 out="-: OK\n", status=0)),
    ("lint of empty input", ["-"], dict(stdin=b"", err=r"^proplist: -: ", status=1)),
    ("lint of JSON with null", ["lint", "-"], dict(stdin=b'{\n  "a": null}',
                                                 err=r"^proplist: -: line 2, column 8: null",
                                                 status=1)),
    ("lint of JSON with a key twice", ["lint", "-"], dict(
        stdin=b'{"a": 1, "a": 2}', err=r"^proplist: -: line 1, column 10: the key \"a\" is in "
                                         r"this object twice", status=1)),
    ("lint of JSON out of range", ["-"], dict(
        stdin=b'{"a": 18446744073709551616}', err=r"line 1, column 7: .*out of", status=1)),
    ("lint of JSON real out of range", ["-"], dict(
        stdin=b'{"a": 1e400}', err=r"line 1, column 7: .*out of", status=1)),
    # --- print ---
    ("print", ["print", "plain.plist"], dict(out=(
        '"Name" (string) = "x"\n"N" (integer) = 7\n"R" (float) = 2.5\n"On" (bool) = false\n'
        '"List" (array, 3 elements)\n  [0] (integer) = 1\n  [1] (string) = "two"\n'
        '  [2] (float) = 3.0\n"Sub" (dictionary, 1 entry)\n  "k" (string) = "v"\n'),
        status=0)),
    ("print -p of binary: dates and data", ["-p", "info.bplist"], dict(
        out=re.compile(r'"Built" \(date\) = 2024-03-05T14:07:09Z\n"Icon" \(data\) = <0001feff>\n'),
        status=0)),
    # --- convert ---
    ("convert to binary in place", ["convert", "binary1", "plain.plist"], dict(
        out="", err="", status=0,
        check=lambda d: None if raw(d, "plain.plist").startswith(b"bplist00")
        and load(d, "plain.plist") == PLAIN else "not binary, or another tree")),
    ("convert -convert xml1 -o -", ["-convert", "xml1", "-o", "-", "info.bplist"], dict(
        out=re.compile(r"^<\?xml .*<key>Big</key>\n\t<integer>18446744073709551615</integer>",
                       re.S), status=0)),
    ("convert json -e", ["convert", "json", "-e", "json", "plain.plist"], dict(
        status=0, check=lambda d: None if json.loads(raw(d, "plain.json")) == PLAIN
        else "other JSON")),
    ("convert json refuses a date", ["convert", "json", "info.plist"], dict(
        err=r"^proplist: info\.plist: keypath Built: a date cannot be written as JSON", status=1,
        check=lambda d: None if load(d, "info.plist") == INFO else "file changed")),
    ("convert json refuses data", ["convert", "json", "-o", "-", "-"], dict(
        stdin=b"<plist><dict><key>a</key><array><data>AAE=</data></array></dict></plist>",
        out="", err=r"keypath a\.0: data cannot be written as JSON", status=1)),
    ("convert JSON from standard input", ["convert", "xml1", "-o", "-", "-"], dict(
        stdin=b'{"a": [1, 1.0, -0.0, "\\u00e9"]}',
        out=re.compile(r"<integer>1</integer>\n\t\t<real>1</real>\n\t\t<real>-0</real>\n"
                       "\t\t<string>\u00e9</string>"), status=0)),
    ("convert refuses a broken file and leaves it", ["convert", "binary1",
                                                     "key-without-value.plist"], dict(
        err=r"line 6", status=1,
        check=lambda d: None if raw(d, "key-without-value.plist") == open(
            os.path.join(data, "broken", "key-without-value.plist"), "rb").read()
        else "file changed")),
    ("convert unknown format", ["convert", "yaml", "info.plist"],
     dict(err=r"^proplist: unknown format yaml", status=2)),
    # --- extract ---
    ("extract raw", ["extract", "CFBundleVersion", "raw", "info.plist"],
     dict(out="41\n", err="", status=0)),
    ("extract -extract raw -n -o -", ["-extract", "CFBundleVersion", "raw", "-n", "-o", "-",
                                      "info.bplist"], dict(out="41", status=0)),
    ("extract an escaped dot", ["extract", "dotted\\.key", "raw", "info.plist"],
     dict(out="dot\n", status=0)),
    ("extract an escaped backslash", ["extract", "back\\\\slash", "raw", "info.plist"],
     dict(out="slash\n", status=0)),
    ("extract a key of digits", ["extract", "123", "raw", "info.plist"],
     dict(out="digits\n", status=0)),
    ("extract an array element", ["extract", "Tracks.1.Name", "raw", "info.bplist"],
     dict(out="So What\n", status=0)),
    ("extract the library's path form", ["extract", ":root:Tracks:0:Time", "raw", "info.plist"],
     dict(out="337\n", status=0)),
    ("extract json", ["extract", "Tracks.0", "json", "info.plist"],
     dict(out='{"Name":"Blue in Green","Time":337}\n', status=0)),
    ("extract json -r", ["extract", "Tags", "json", "-r", "info.plist"],
     dict(out='[\n  "jazz",\n  "modal"\n]\n', status=0)),
    ("extract xml1 of a scalar", ["extract", "Count", "xml1", "info.plist"], dict(
        out=re.compile(r'<plist version="1.0">\n<integer>3</integer>\n</plist>\n$'),
        status=0)),
    ("extract binary1 of a dictionary", ["extract", "Tracks.0", "binary1", "-o", "t.bplist",
                                         "info.plist"], dict(
        out="", status=0, check=lambda d: None if load(d, "t.bplist") == INFO["Tracks"][0]
        else "other tree")),
    ("extract binary1 of a scalar is refused", ["extract", "Count", "binary1", "info.plist"],
     dict(err=r"keypath Count is an integer; a binary property list", status=1)),
    ("extract raw of a dictionary is refused", ["extract", "Empty", "raw", "info.plist"],
     dict(err=r"keypath Empty is a dictionary", status=1)),
    ("extract a missing key", ["extract", "Tracks.0.Nope", "raw", "info.plist"],
     dict(out="", err=r"^proplist: info\.plist: keypath Tracks\.0\.Nope: no key Tracks\.0\.Nope",
          status=1)),
    ("extract past the end of an array", ["extract", "Tags.2", "raw", "info.plist"],
     dict(err=r"no element Tags\.2", status=1)),
    ("extract -expect matches", ["extract", "Count", "raw", "-expect", "integer", "info.plist"],
     dict(out="3\n", status=0)),
    ("extract -expect differs", ["extract", "Count", "raw", "-expect", "string", "info.plist"],
     dict(out="", err=r"keypath Count is an integer, not a string", status=1)),
    ("extract of a date in json is refused", ["extract", "Built", "json", "info.plist"],
     dict(out="", err=r"keypath Built: a date cannot be written as JSON", status=1)),
    # --- type ---
    ("type", ["type", "Ratio", "info.plist"], dict(out="float\n", status=0)),
    ("type -type of the root", ["-type", "", "info.plist"], dict(out="dictionary\n", status=0)),
    ("type -expect differs", ["type", "Enabled", "-expect", "string", "info.plist"],
     dict(out="bool\n", err=r"is a bool, not a string", status=1)),
    # --- edits ---
    ("insert into a binary file stays binary", ["insert", "New", "string", "hé", "info.bplist"],
     dict(out="", err="", status=0, check=lambda d: None if raw(d, "info.bplist").startswith(
         b"bplist00") and load(d, "info.bplist") == info_with(New="hé") else "wrong result")),
    ("-insert plutil spelling", ["-insert", "Tracks.1.Rating", "-integer", "-5", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["Tracks"][1]["Rating"] == -5
          else "not inserted")),
    ("insert at an array position", ["insert", "Tags.1", "string", "cool", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["Tags"] ==
          ["jazz", "cool", "modal"] else "wrong order")),
    ("insert -append", ["-insert", "Tags", "-string", "last", "-append", "info.bplist"],
     dict(status=0, check=lambda d: None if load(d, "info.bplist")["Tags"] ==
          ["jazz", "modal", "last"] else "not appended")),
    ("insert a JSON value", ["insert", "J", "json", '{"a": [1, 2.5, true]}', "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["J"] ==
          {"a": [1, 2.5, True]} else "wrong value")),
    ("insert an XML value", ["insert", "X", "xml", "<array><date>2001-01-01T00:00:00Z</date>"
                             "</array>", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["X"] ==
          [datetime.datetime(2001, 1, 1)] else "wrong value")),
    ("insert data", ["insert", "D", "data", "AAH+/w==", "info.bplist"],
     dict(status=0, check=lambda d: None if load(d, "info.bplist")["D"] == b"\x00\x01\xfe\xff"
          else "wrong data")),
    ("insert an empty dictionary", ["insert", "E2", "dictionary", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["E2"] == {} else "no dict")),
    ("insert over an existing key is refused", ["insert", "Count", "integer", "4", "info.plist"],
     dict(err=r"keypath Count already exists", status=1,
          check=lambda d: None if load(d, "info.plist") == INFO else "file changed")),
    ("insert a bad integer is refused", ["insert", "N", "integer", "12x", "info.bplist"],
     dict(err=r"^proplist: info\.bplist: the value 12x is not an integer", status=1)),
    ("insert a bad date is refused", ["insert", "N", "date", "2024-02-30T00:00:00Z",
                                      "info.plist"], dict(err=r"is not a date", status=1)),
    ("insert bad JSON is refused", ["insert", "N", "json", "[1,", "info.plist"],
     dict(err=r"line 1, column 4", status=1)),
    ("insert an unknown type", ["insert", "N", "number", "1", "info.plist"],
     dict(err=r"unknown type number", status=2)),
    ("replace keeps the key's place", ["replace", "CFBundleVersion", "string", "42",
                                       "info.plist"], dict(
        status=0, check=lambda d: None if list(load(d, "info.plist").items()) ==
        list(info_with(CFBundleVersion="42").items()) else "wrong result")),
    ("-replace changes the type", ["-replace", "Count", "-string", "three", "info.bplist"],
     dict(status=0, check=lambda d: None if load(d, "info.bplist")["Count"] == "three"
          else "not replaced")),
    ("replace adds a missing key", ["replace", "Fresh", "bool", "YES", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["Fresh"] is True
          else "not added")),
    ("replace an array element", ["replace", "Tags.0", "float", "1.5", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["Tags"] == [1.5, "modal"]
          else "wrong array")),
    ("remove", ["remove", "Tracks.0", "info.bplist"], dict(
        status=0, check=lambda d: None if load(d, "info.bplist")["Tracks"] ==
        INFO["Tracks"][1:] else "not removed")),
    ("-remove a key of digits", ["-remove", "123", "info.plist"], dict(
        status=0, check=lambda d: None if "123" not in load(d, "info.plist") else "still there")),
    ("remove a missing key is refused", ["remove", "Nope", "info.plist"],
     dict(err=r"^proplist: info\.plist: keypath Nope: no key Nope", status=1)),
    ("remove the root is refused", ["remove", "", "info.plist"],
     dict(err=r"the root cannot be removed", status=1)),
    ("edit of standard input writes standard output", ["replace", "N", "integer", "8", "-"],
     dict(stdin=plistlib.dumps({"N": 7}), out=re.compile(r"<key>N</key>\n\t<integer>8</integer>"),
          status=0)),
    ("edit of a JSON file stays JSON", ["replace", "N", "integer", "8", "plain.json"],
     dict(status=0, check=lambda d: None if json.loads(raw(d, "plain.json"))["N"] == 8
          else "not JSON")),
    ("edit of a broken file is refused", ["replace", "a", "string", "x",
                                          "key-without-value.plist"],
     dict(err=r"line 6", status=1)),
    ("edit of a pipe is refused", ["replace", "a", "string", "b", "pipe"],
     dict(err=r"^proplist: pipe: not a regular file", status=1)),
    ("convert into a folder is refused", ["convert", "xml1", "-o", "folder", "info.plist"],
     dict(err=r"^proplist: folder: is a directory", status=1)),
    # --- create ---
    ("create", ["create", "xml1", "new.plist"], dict(
        status=0, check=lambda d: None if load(d, "new.plist") == {} else "not empty")),
    ("-create binary1", ["-create", "binary1", "new.bplist"], dict(
        status=0, check=lambda d: None if raw(d, "new.bplist").startswith(b"bplist00")
        else "not binary")),
    ("create over a file is refused", ["create", "xml1", "info.plist"],
     dict(err=r"already exists", status=1)),
    # --- find and diff ---
    ("find", ["find", "o", "info.plist"], dict(out=(
        "CFBundleName\tstring\tDemo\n"
        "dotted\\.key\tstring\tdot\n"
        "Tracks.1.Name\tstring\tSo What\n"
        "Tags.1\tstring\tmodal\n"), status=0)),
    ("find prints keypaths as extract takes them", ["find", "slash", "info.plist"],
     dict(out="back\\\\slash\tstring\tslash\n", status=0)),
    ("find nothing", ["find", "zebra", "info.plist"], dict(out="", err="", status=1)),
    ("diff of the two forms", ["diff", "info.plist", "info.bplist"],
     dict(out="", err="", status=0)),
    ("diff", ["diff", "plain.plist", "-"], dict(
        stdin=json.dumps({"Name": "y", "N": 7, "R": 2.5, "List": [1, "two"],
                          "Sub": {"k": "v", "n": 1}}).encode(),
        out=('- Name (string) = "x"\n+ Name (string) = "y"\n- On (bool) = false\n'
             '- List.2 (float) = 3.0\n+ Sub.n (integer) = 1\n'), status=1)),
    # --- the text form ---
    ("lint of the text form", ["lint", "project.pbxproj", "Localizable-utf16le.strings"],
     dict(out="project.pbxproj: OK\nLocalizable-utf16le.strings: OK\n", err="", status=0)),
    ("lint of the text form names line and column", ["lint", "missing-semicolon.plist"],
     dict(err=r"^proplist: missing-semicolon\.plist: line 3, column 2: expected ';' after the "
              r"value of key \"name\"", status=1)),
    ("replace in a pbxproj changes one line",
     ["replace", "objects.1A2B3C4D00000007000000A1.buildSettings.PRODUCT_BUNDLE_IDENTIFIER",
      "string", "org.example.app", "project.pbxproj"],
     dict(out="", err="", status=0, check=lambda folder: None if raw(folder, "project.pbxproj") ==
          raw(os.path.join(data, "openstep"), "project.pbxproj").replace(
              b"= org.example.tally;", b"= org.example.app;") else "more than the line changed")),
    ("insert into a .strings file keeps UTF-16",
     ["insert", "added", "string", "Neu", "Localizable-utf16le.strings"],
     dict(out="", err="", status=0, check=lambda folder: None if raw(
         folder, "Localizable-utf16le.strings") == raw(
         os.path.join(data, "openstep"), "Localizable-utf16le.strings") +
         "added = Neu;\n".encode("utf-16-le") else "not the entry alone, in UTF-16")),
    ("extract from a .strings file", ["extract", "title", "raw", "Localizable-utf16le.strings"],
     dict(out="Tally Back\n", status=0)),
    ("type in a GNUstep file", ["type", "NSGlobalDomain.NSFontSize", "gnustep-defaults.plist"],
     dict(out="integer\n", status=0)),
    ("convert a pbxproj to XML", ["convert", "xml1", "-o", "new.plist", "project.pbxproj"],
     dict(out="", err="", status=0, check=lambda folder: None if load(folder, "new.plist")[
         "objects"]["1A2B3C4D00000006000000A1"]["children"] == [
         "1A2B3C4D00000002000000A1", "1A2B3C4D00000004000000A1"] else "not the tree")),
    ("-convert openstep", ["-convert", "openstep", "-o", "-", "plain.plist"], dict(out=(
        "// !$*UTF8*$!\n{\n\tName = x;\n\tN = 7;\n\tR = 2.5;\n\tOn = NO;\n\tList = (\n"
        "\t\t1,\n\t\ttwo,\n\t\t3.0,\n\t);\n\tSub = {\n\t\tk = v;\n\t};\n}\n"), status=0)),
    ("convert gnustep keeps the types", ["convert", "gnustep", "-o", "-", "plain.plist"],
     dict(out=re.compile(r"\tN = <\*I7>;\n\tR = <\*R2\.5>;\n\tOn = <\*BN>;"), status=0)),
    ("diff of a text form and XML", ["diff", "project.pbxproj", "-"], dict(
        stdin=subprocess.run([program, "convert", "xml1", "-o", "-",
                              os.path.join(data, "openstep", "project.pbxproj")],
                             capture_output=True).stdout,
        out="", err="", status=0)),
    # --- the command line ---
    ("--help", ["--help"], dict(out=re.compile(r"^usage: proplist"), status=0)),
    ("--version", ["--version"], dict(out=re.compile(r"^proplist \d+\.\d+\.\d+\n$"), status=0)),
    ("-- ends the options", ["lint", "--", "-s"],
     dict(err=r"^proplist: -s: No such file", status=1)),
    ("unknown option", ["lint", "-x", "info.plist"], dict(err=r"unknown option -x", status=2)),
    ("missing arguments", ["extract", "Count"], dict(err=r"missing format", status=2)),
    ("two files for print", ["print", "info.plist", "plain.plist"],
     dict(err=r"print takes one FILE", status=2)),
]


def run_case(name, args, expect):
    folder = os.path.join(scratch, re.sub(r"[^A-Za-z0-9]+", "-", name))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    fixtures(folder)
    before = sorted(os.listdir(folder))
    result = subprocess.run([program] + args, cwd=folder, input=expect.get("stdin", b""),
                            capture_output=True, timeout=60)
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    failures = []
    if result.returncode != expect["status"]:
        failures.append(f"exit status {result.returncode}, expected {expect['status']}")
    wanted = expect.get("out", ANY)
    if isinstance(wanted, str) and out != wanted:
        failures.append(f"standard output {out!r}, expected {wanted!r}")
    elif isinstance(wanted, re.Pattern) and not wanted.search(out):
        failures.append(f"standard output {out!r} does not match {wanted.pattern!r}")
    pattern = expect.get("err", ANY)
    if pattern == "" and err:
        failures.append(f"standard error {err!r}, expected none")
    elif pattern and not re.search(pattern, err):
        failures.append(f"standard error {err!r} does not match {pattern!r}")
    if err and not err.startswith("proplist: "):
        failures.append(f"standard error does not start with 'proplist: ': {err!r}")
    # Nothing may be left beside the files: no temporary file, no XML copy.
    after = sorted(os.listdir(folder))
    extra = [f for f in after if f not in before and f not in ("new.plist", "new.bplist",
                                                                "plain.json", "t.bplist")]
    if extra:
        failures.append(f"left behind: {extra}")
    if "check" in expect:
        problem = expect["check"](folder)
        if problem:
            failures.append(problem)
    return failures


def main():
    failed = 0
    for name, args, expect in CASES:
        failures = run_case(name, args, expect)
        if failures:
            failed += 1
            print(f"FAIL {name}: proplist {' '.join(args)}")
            for failure in failures:
                print(f"    {failure}")
        else:
            print(f"ok   {name}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
