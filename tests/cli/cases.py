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
    with open(os.path.join(folder, "bare.plist"), "wb") as f:
        f.write(b'<plist version="1.0">\n<dict>\n\t<key>a</key>\n\t<string>x</string>\n</dict>\n'
                b'</plist>\n')
    with open(os.path.join(folder, "signed.plist"), "wb") as f:
        f.write(b'<plist version="1.0"><dict><key>i</key><integer>+5</integer>'
                b'<key>r</key><real>+1.5</real></dict></plist>\n')
    with open(os.path.join(folder, "control.bplist"), "wb") as f:
        plistlib.dump({"ok": "tab\tline\ncr\r", "bad": ["x", "a\x01b"]}, f,
                      fmt=plistlib.FMT_BINARY, sort_keys=False)
    with open(os.path.join(folder, "nul.bplist"), "wb") as f:
        plistlib.dump({"s": {"z": "a\x00b"}}, f, fmt=plistlib.FMT_BINARY)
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
          err=r'^proplist: key-without-value\.plist: line 5, column 2: Key "a" has no value\n$',
          status=1)),
    ("lint of a truncated binary file", ["lint", "truncated.bplist"],
     dict(out="", err=r"^proplist: truncated\.bplist: ", status=1)),
    ("lint of a root array", ["lint", "root-array.plist"],
     dict(out="root-array.plist: OK\n", err="", status=0)),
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
    *[(f"{verb} refuses {what} in lint's words", args + ["-"], dict(
        stdin=stdin, out="", err=f"^proplist: -: {re.escape(words)}\n$", status=1))
      for verb, args in (("lint", ["lint"]), ("convert", ["convert", "json", "-o", "-"]))
      for what, stdin, words in (
          ("an integer with letters", b"<plist>\n<dict><key>a</key><integer>42xy</integer>"
           b"</dict></plist>", 'line 2, column 19: <integer> holds "42xy", not a base-10 integer'),
          ("a reference without its ;", b"<plist><dict><key>a&amp</key><true/></dict></plist>",
           'line 1, column 20: Reference &amp without its ";"'),
      )],
    ("lint of JSON holding <plist> in a string", ["lint", "-"],
     dict(stdin=b'{"a": "<plist><dict>"}', out="-: OK\n", err="", status=0)),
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
        err=r"^proplist: info\.plist: .*keypath Built: a date cannot be written as JSON", status=1,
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
        err=r'^proplist: key-without-value\.plist: line 5, column 2: Key "a" has no value\n$',
        status=1, check=lambda d: None if raw(d, "key-without-value.plist") == open(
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
    ("extract binary1 of a scalar", ["extract", "Count", "binary1", "-o", "t.bplist",
                                     "info.plist"],
     dict(out="", err="", status=0, check=lambda d: None if load(d, "t.bplist") == 3
          else "other value")),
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
     dict(out="", err=r"^proplist: info\.plist: keypath Built: .*a date cannot be written as JSON",
          status=1)),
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
     dict(err=r"^proplist: pipe: .*pipe is not a regular file", status=1)),
    ("convert into a folder is refused", ["convert", "xml1", "-o", "folder", "info.plist"],
     dict(err=r"^proplist: info\.plist: .*folder is not a regular file", status=1)),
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
    # --- values are values, wherever they stand ---
    ("a VALUE of --help is a value", ["insert", "H", "string", "--help", "info.plist"],
     dict(out="", status=0, check=lambda d: None if load(d, "info.plist")["H"] == "--help"
          else "not inserted")),
    ("a VALUE of -h is a value", ["replace", "CFBundleName", "string", "-h", "info.bplist"],
     dict(out="", status=0, check=lambda d: None if load(d, "info.bplist")["CFBundleName"] ==
          "-h" else "not replaced")),
    ("a VALUE of --version is a value", ["-insert", "V", "-string", "--version", "plain.json"],
     dict(out="", status=0, check=lambda d: None if json.loads(raw(d, "plain.json"))["V"] ==
          "--version" else "not inserted")),
    ("a KEYPATH of --help is a keypath", ["type", "--help", "info.plist"],
     dict(out="", err=r"no key --help", status=1)),
    ("a TEXT of --help is searched for", ["find", "--help", "info.plist"],
     dict(out="", err="", status=1)),
    ("a TEXT of -h is found", ["find", "-h", "-"], dict(
        stdin=plistlib.dumps({"k": "a -h b"}), out="k\tstring\ta -h b\n", status=0)),
    ("an xml VALUE of two values is refused", ["insert", "X", "xml",
                                               "<dict></dict><key>v</key><string>2</string>",
                                               "info.plist"],
     dict(err=r"^proplist: info\.plist: .*more than one value", status=1,
          check=lambda d: None if load(d, "info.plist") == INFO else "file changed")),
    ("an xml VALUE that closes its holder is refused", ["insert", "X", "xml",
                                                        "<string>a</string></array><key>w</key>"
                                                        "<array><string>b</string>",
                                                        "info.plist"],
     dict(err=r"more than one value", status=1,
          check=lambda d: None if load(d, "info.plist") == INFO else "file changed")),
    ("a json VALUE of two values is refused", ["insert", "J", "json", '1, "w": 2',
                                              "info.plist"],
     dict(err=r"the JSON value: line 1, column 2: text after the value", status=1)),
    # --- numbers with a sign ---
    ("+5 and +1.5 convert to JSON", ["convert", "json", "-o", "-", "signed.plist"],
     dict(out='{"i":5,"r":1.5}\n', status=0)),
    ("+5 and +1.5 compare by value", ["diff", "signed.plist", "-"],
     dict(stdin=b'{"i": 5, "r": 1.5}', out="", err="", status=0)),
    ("a float VALUE with a sign", ["replace", "Ratio", "float", "+2.5", "info.plist"],
     dict(status=0, check=lambda d: None if load(d, "info.plist")["Ratio"] == 2.5
          else "wrong value")),
    # --- what a form cannot hold ---
    ("XML refuses a control character", ["convert", "xml1", "-o", "out.plist", "control.bplist"],
     dict(err=r"^proplist: control\.bplist: .*keypath bad\.1: a value holding U\+0001 has no "
              r"XML form", status=1,
          check=lambda d: None if not os.path.exists(os.path.join(d, "out.plist"))
          else "written")),
    ("XML takes tab, line feed and carriage return", ["extract", "ok", "xml1", "-",
                                                      ], dict(
        stdin=plistlib.dumps({"ok": {"t": "tab\tline\ncr\r"}}, fmt=plistlib.FMT_BINARY),
        out=re.compile("<string>tab\tline&#10;cr&#13;</string>"), status=0)),
    ("JSON carries a control character", ["convert", "json", "-o", "-", "control.bplist"],
     dict(out='{"ok":"tab\\tline\\ncr\\r","bad":["x","a\\u0001b"]}\n', status=0)),
    ("an edit of a binary file keeps a control character", ["insert", "n", "integer", "1",
                                                            "control.bplist"],
     dict(status=0, check=lambda d: None if load(d, "control.bplist")["bad"][1] == "a\x01b"
          else "lost")),
    ("XML refuses U+0000", ["convert", "xml1", "nul.bplist"],
     dict(err=r"keypath s\.z: a value holding U\+0000 has no XML form", status=1,
          check=lambda d: None if raw(d, "nul.bplist").startswith(b"bplist") else "written")),
    ("JSON refuses U+0000", ["convert", "json", "nul.bplist"],
     dict(err=r"keypath s\.z: a string holding U\+0000 has no JSON form", status=1,
          check=lambda d: None if raw(d, "nul.bplist").startswith(b"bplist") else "written")),
    ("JSON text with \\u0000 is refused where it stands", ["lint", "-"],
     dict(stdin=b'{"a":\n  "x\\u0000"}', err=r"^proplist: -: line 2, column 5: \\u0000",
          status=1)),
    ("JSON written from a control character reads back", ["convert", "binary1", "-o",
                                                          "back.bplist", "-"],
     dict(stdin=b'{"a": "\\u0001\\u001f"}', status=0,
          check=lambda d: None if load(d, "back.bplist") == {"a": "\x01\x1f"}
          else "other tree")),
    # --- booleans as scripts write them ---
    *[(f"-bool {word}", ["replace", "Enabled", "bool", word, "info.plist"],
       dict(status=0, check=lambda d, want=want: None if load(d, "info.plist")["Enabled"] is want
            else "wrong boolean"))
      for word, want in [("TRUE", True), ("True", True), ("yes", True), ("YES", True),
                         ("1", True), ("FALSE", False), ("No", False), ("0", False),
                         ("false", False)]],
    ("-bool of another word is refused", ["-replace", "Enabled", "-bool", "maybe", "info.plist"],
     dict(err=r"the value maybe is not a boolean: YES, NO, true or false in any case, 1 or 0",
          status=1, check=lambda d: None if load(d, "info.plist") == INFO else "file changed")),
    # --- header lines ---
    ("convert xml1 of binary writes the header lines", ["convert", "xml1", "-o", "-",
                                                        "info.bplist"],
     dict(out=re.compile(r'^<\?xml version="1\.0" encoding="UTF-8"\?>\n<!DOCTYPE plist PUBLIC '
                         r'"-//Apple Computer//DTD PLIST 1\.0//EN" "http://www\.apple\.com/DTDs/'
                         r'PropertyList-1\.0\.dtd">\n<plist version="1\.0">\n<dict>\n'),
          status=0)),
    ("convert xml1 of JSON writes the header lines", ["convert", "xml1", "-o", "-",
                                                      "plain.json"],
     dict(out=re.compile(r'^<\?xml version="1\.0" encoding="UTF-8"\?>\n<!DOCTYPE plist '),
          status=0)),
    ("convert xml1 of headerless XML writes the header lines", ["convert", "xml1",
                                                                "bare.plist"],
     dict(status=0, check=lambda d: None if raw(d, "bare.plist").startswith(
         b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC') and
         load(d, "bare.plist") == {"a": "x"} else "no header lines")),
    ("an edit of headerless XML keeps its lines", ["insert", "b", "integer", "1",
                                                   "bare.plist"],
     dict(status=0, check=lambda d: None if raw(d, "bare.plist").startswith(
         b'<plist version="1.0">\n<dict>\n') and load(d, "bare.plist") == {"a": "x", "b": 1}
         else "lines changed")),
    ("an edit of indented JSON stays indented", ["insert", "b", "integer", "1", "-"],
     dict(stdin=b'{\n  "a": 1\n}\n', out='{\n  "a": 1,\n  "b": 1\n}\n', status=0)),
    ("an edit of one-line JSON stays on one line", ["insert", "b", "integer", "1", "-"],
     dict(stdin=b'{"a": 1}\n', out='{"a":1,"b":1}\n', status=0)),
    # --- any root ---
    ("print of a root array", ["print", "-"], dict(
        stdin=plistlib.dumps([{"name": "a"}, 2]),
        out='[0] (dictionary, 1 entry)\n  "name" (string) = "a"\n[1] (integer) = 2\n', status=0)),
    ("keypaths start at a root array's positions", ["extract", "0.name", "raw", "-"],
     dict(stdin=plistlib.dumps([{"name": "a"}], fmt=plistlib.FMT_BINARY), out="a\n", status=0)),
    ("type of a root array", ["type", "", "root-array.plist"], dict(out="array\n", status=0)),
    ("an edit of a root array", ["insert", "0.x", "integer", "1", "-"],
     dict(stdin=b'[{"name": "a"}]', out='[{"name":"a","x":1}]\n', status=0)),
    ("-append to a root array", ["insert", "", "string", "z", "-append", "-"],
     dict(stdin=plistlib.dumps(["a"]), out=re.compile(
         r"<array>\n\t<string>a</string>\n\t<string>z</string>\n</array>"), status=0)),
    ("remove from a root array", ["remove", "0", "-"],
     dict(stdin=b'[1, 2]', out="[2]\n", status=0)),
    ("a root array converts to JSON and back", ["convert", "binary1", "-o", "back.bplist", "-"],
     dict(stdin=b'[1, "two", {"three": 3.0}]', status=0,
          check=lambda d: None if load(d, "back.bplist") == [1, "two", {"three": 3.0}]
          else "other tree")),
    ("a single value as the root", ["convert", "xml1", "-o", "-", "-"],
     dict(stdin=b'"hello"', out=re.compile(r'<plist version="1\.0">\n<string>hello</string>\n'
                                           r'</plist>'), status=0)),
    ("a single value root to JSON", ["convert", "json", "-o", "-", "-"],
     dict(stdin=plistlib.dumps(42, fmt=plistlib.FMT_BINARY), out="42\n", status=0)),
    ("find in a root array", ["find", "b", "-"],
     dict(stdin=b'["a", ["b"]]', out="1.0\tstring\tb\n", status=0)),
    ("diff of two root arrays", ["diff", "root-array.plist", "-"],
     dict(stdin=plistlib.dumps([]), out=re.compile(r"^- 0 "), status=1)),
    ("diff of a root array and a dictionary", ["diff", "-", "plain.plist"],
     dict(stdin=b'[]', out=re.compile(r"^- \(array, 0 elements\)\n\+ \(dictionary"), status=1)),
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
    ("an option another verb takes is refused", ["print", "-append", "info.plist"],
     dict(out="", err=r"^proplist: print does not take -append\n", status=2)),
    ("-o is refused by type", ["type", "Count", "-o", "x", "info.plist"],
     dict(out="", err=r"^proplist: type does not take -o\n", status=2,
          check=lambda d: None if not os.path.exists(os.path.join(d, "x")) else "written")),
    ("-s is refused by convert", ["convert", "json", "-s", "plain.plist"],
     dict(err=r"convert does not take -s", status=2)),
    ("an unknown command", ["frobnicate", "info.plist"],
     dict(out="", err=r"^proplist: unknown command frobnicate\n", status=2)),
    ("a mistyped verb is not linted", ["prnt", "info.plist"],
     dict(out="", err=r"unknown command prnt", status=2)),
    ("an existing file as the first word is linted", ["plain.json", "-s"],
     dict(out="", err="", status=0)),
    ("a verb's --help shows its usage", ["extract", "K", "raw", "--help"],
     dict(out="usage: proplist extract KEYPATH xml1|binary1|json|openstep|gnustep|raw [-n] [-r] [-expect TYPE] "
              "[-o OUT] FILE\n", status=0)),
    ("no arguments", [], dict(out="", err=r"^proplist: missing command\nusage:", status=2)),
]


# --- File safety, for every form the tool writes ---------------------------------------------

SAFE_TREE = {"Name": "x", "List": [1, "two"], "Sub": {"k": "v"}}


def write_form(path, form, tree):
    with open(path, "wb") as f:
        if form == "json":
            f.write(json.dumps(tree).encode())
        else:
            plistlib.dump(tree, f, fmt=plistlib.FMT_BINARY if form == "binary"
                          else plistlib.FMT_XML, sort_keys=False)


def read_form(path, form):
    data = open(path, "rb").read()
    if form == "json":
        return json.loads(data)
    if (form == "binary") != data.startswith(b"bplist00"):
        raise ValueError("written in another form")
    return plistlib.loads(data)


def nested(depth):
    tree = "leaf"
    for _ in range(depth):
        tree = {"a": tree}
    return tree


def acl_and_xattrs(path):
    acl = subprocess.run(["getfacl", "-c", "-p", path], capture_output=True).stdout
    return acl, os.getxattr(path, "user.note")


def safety_cases():
    cases = []
    for form, ext in (("xml", "plist"), ("binary", "bplist"), ("json", "json")):
        name = "safe." + ext

        def setup_acl(folder, name=name, form=form):
            path = os.path.join(folder, name)
            write_form(path, form, SAFE_TREE)
            os.setxattr(path, "user.note", b"kept")
            subprocess.run(["setfacl", "-m", "u:nobody:---,g:nogroup:r--", path], check=True)
            return acl_and_xattrs(path)

        def kept(folder, before, name=name, form=form, tree=None):
            path = os.path.join(folder, name)
            if acl_and_xattrs(path) != before:
                return f"ACL or extended attributes lost: {acl_and_xattrs(path)!r}"
            got = read_form(path, form)
            return None if got == (tree or dict(SAFE_TREE, N=1)) else f"other tree {got!r}"

        cases.append((f"an edit of {form} keeps the ACL and extended attributes",
                      ["insert", "N", "integer", "1", name],
                      dict(status=0, setup=setup_acl, check_with=kept)))
        cases.append((f"convert {form} in place keeps the ACL and extended attributes",
                      ["convert", {"xml": "xml1", "binary": "binary1"}.get(form, form), name],
                      dict(status=0, setup=setup_acl,
                           check_with=lambda d, b, kept=kept: kept(d, b, tree=SAFE_TREE))))
        for length in (248, 255):
            long_name = "n" * (length - len(ext) - 1) + "." + ext

            def setup_long(folder, long_name=long_name, form=form):
                write_form(os.path.join(folder, long_name), form, SAFE_TREE)

            cases.append((f"an edit of {form} named with {length} bytes",
                          ["insert", "N", "integer", "1", long_name],
                          dict(status=0, setup=setup_long,
                               check=lambda d, n=long_name, f=form: None
                               if read_form(os.path.join(d, n), f) == dict(SAFE_TREE, N=1)
                               else "not edited")))

        def setup_deep(folder, name=name, form=form):
            write_form(os.path.join(folder, name), form, nested(300))

        cases.append((f"a too deep insert into {form} is refused",
                      ["insert", ".".join(["a"] * 299) + ".b", "json",
                       json.dumps(nested(300)), name],
                      dict(status=1, err=r"[Nn]esting deeper than 512 levels", setup=setup_deep,
                           check=lambda d, n=name, f=form: None
                           if read_form(os.path.join(d, n), f) == nested(300)
                           else "file changed")))
    return cases


CASES += safety_cases()


def killed_saves():
    """A save killed at any moment leaves the old file or the new one, and nothing beside."""
    failures = []
    tree = {f"key{i}": [i, f"value {i}", {"n": i}] for i in range(60000)}
    for form, ext in (("xml", "plist"), ("binary", "bplist"), ("json", "json")):
        folder = os.path.join(scratch, "killed-" + form)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        path = os.path.join(folder, "big." + ext)
        write_form(path, form, tree)
        for attempt in range(12):
            process = subprocess.Popen([program, "insert", f"new{attempt}", "integer", "1",
                                        path], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                process.wait(timeout=0.02 * attempt)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if os.listdir(folder) != ["big." + ext]:
                failures.append(f"{form}: left behind {sorted(os.listdir(folder))}")
                break
            try:
                got = read_form(path, form)
            except Exception as error:  # noqa: BLE001 - any failure to read is the fault
                failures.append(f"{form}: the file does not read after a kill: {error}")
                break
            if not set(tree) <= set(got):
                failures.append(f"{form}: entries lost after a kill")
                break
    return failures


def run_case(name, args, expect):
    folder = os.path.join(scratch, re.sub(r"[^A-Za-z0-9]+", "-", name))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    fixtures(folder)
    state = expect["setup"](folder) if "setup" in expect else None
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
                                                                "plain.json", "t.bplist",
                                                                "back.bplist")]
    if extra:
        failures.append(f"left behind: {extra}")
    if "check" in expect:
        problem = expect["check"](folder)
        if problem:
            failures.append(problem)
    if "check_with" in expect:
        problem = expect["check_with"](folder, state)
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
    killed = killed_saves()
    for failure in killed:
        print(f"FAIL killed saves: {failure}")
    if not killed:
        print("ok   killed saves")
    return 1 if failed or killed else 0


if __name__ == "__main__":
    sys.exit(main())
