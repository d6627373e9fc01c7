# SPDX-License-Identifier: BSD-2-Clause
"""What the proplist module does beyond or otherwise than plistlib's own tests ask.

usage: module_test.py <folder holding the proplist package> [unittest arguments]
"""

import collections
import datetime
import io
import os
import plistlib
import subprocess
import sys
import threading
import unittest
from xml.parsers.expat import ExpatError

sys.path.insert(0, sys.argv[1])
import proplist  # noqa: E402

HEADER = (b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST '
          b'1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')
UTC = datetime.timezone.utc


def xml(body):
    return HEADER + body + b"\n</plist>\n"


class Refusals(unittest.TestCase):
    def test_bad_input_raises_what_plistlib_raises_with_where(self):
        cases = [
            # (bytes, fmt, exception, text the message holds)
            (xml(b"<dict><key>a</key><string>x</string>"), None, proplist.InvalidFileException,
             "line"),
            (xml(b"<dict><key>a</key></dict>"), None, ValueError, "line"),
            (xml(b"<dict><string>x</string></dict>"), None, ValueError, "line"),
            (xml(b"<dict><key>a</key><integer>12x</integer></dict>"), None, ValueError,
             "12x"),
            (xml(b"<dict><key>a</key><real>1.2.3</real></dict>"), None, ValueError, "1.2.3"),
            (xml(b"<dict><key>a</key><date>yesterday</date></dict>"), None, ValueError,
             "yesterday"),
            (b"bplist00" + b"\x00" * 40, None, proplist.InvalidFileException, "offset"),
            (b"these are not plist file contents", None, proplist.InvalidFileException, ""),
            (b"", None, proplist.InvalidFileException, ""),
            (plistlib.dumps({"a": 1}), proplist.FMT_BINARY, proplist.InvalidFileException,
             "binary"),
            (plistlib.dumps({"a": 1}, fmt=plistlib.FMT_BINARY), proplist.FMT_XML,
             proplist.InvalidFileException, "XML"),
        ]
        for data, fmt, error, where in cases:
            with self.subTest(data=data[-60:], fmt=fmt):
                with self.assertRaises(error) as caught:
                    proplist.loads(data, fmt=fmt)
                self.assertIn(where, str(caught.exception))

    def test_refusal_tells_the_line_as_expat_does(self):
        with self.assertRaises(proplist.InvalidFileException) as caught:
            proplist.loads(xml(b"<dict>\n<key>a</key>\n<string>x</strin>\n</dict>"))
        self.assertEqual(caught.exception.lineno, 6)

    def test_refusal_is_also_plistlibs_and_expats(self):
        for data in (b"garbage", xml(b"<dict><key>a</key>")):
            with self.subTest(data=data[-30:]):
                with self.assertRaises(plistlib.InvalidFileException):
                    proplist.loads(data)
                with self.assertRaises(ExpatError):
                    proplist.loads(data)

    def test_nesting_past_the_librarys_limit_is_a_recursion_error(self):
        deep = [[]]
        inner = deep[0]
        for _ in range(600):
            inner.append([])
            inner = inner[0]
        for fmt in (proplist.FMT_XML, proplist.FMT_BINARY):
            with self.subTest(fmt=fmt):
                with self.assertRaises(RecursionError):
                    proplist.dumps({"deep": deep}, fmt=fmt)
        data = xml(b"<dict><key>a</key>" + b"<array>" * 600 + b"</array>" * 600 + b"</dict>")
        with self.assertRaises(RecursionError):
            proplist.loads(data)

    def test_values_no_property_list_holds(self):
        xml_form, binary_form = plistlib.FMT_XML, plistlib.FMT_BINARY
        cases = [
            # (value, fmt, exception); plistlib raises the same, but for None, which its
            # binary writer writes and the library's tree cannot hold
            ({"a": None}, xml_form, TypeError),
            ({"a": None}, binary_form, TypeError),
            ({"a": object()}, binary_form, TypeError),
            ({"a": {1, 2}}, xml_form, TypeError),
            ({"a": proplist.UID(3)}, xml_form, TypeError),
            ({"a": 2**64}, xml_form, OverflowError),
            ({"a": -2**63 - 1}, binary_form, OverflowError),
            ({"a": "bell\x07"}, xml_form, ValueError),
            ({"a": "\ud800"}, binary_form, UnicodeEncodeError),
            ({1: "a"}, xml_form, TypeError),
            ({"a": datetime.datetime(2020, 1, 1, tzinfo=UTC)}, binary_form, TypeError),
        ]
        for value, fmt, error in cases:
            with self.subTest(value=value, fmt=fmt):
                self.assertRaises(error, proplist.dumps, value, fmt=fmt)
                if value != {"a": None} or fmt == xml_form:
                    self.assertRaises(error, plistlib.dumps, value, fmt=fmt)

    def test_unknown_format_is_a_value_error(self):
        self.assertRaises(ValueError, proplist.dumps, {}, fmt="json")
        self.assertRaises(ValueError, proplist.loads, b"", fmt=3)
        self.assertRaises(ValueError, proplist.dumps, {}, fmt=None)

    def test_nothing_is_written_for_a_value_refused(self):
        out = io.BytesIO()
        self.assertRaises(TypeError, proplist.dump, {"a": 1, "b": object()}, out)
        self.assertEqual(out.getvalue(), b"")


class Values(unittest.TestCase):
    def test_plistlibs_classes_are_taken_and_equal(self):
        data = proplist.dumps({"u": plistlib.UID(7)}, fmt=plistlib.FMT_BINARY)
        read = proplist.loads(data)["u"]
        self.assertIsInstance(read, proplist.UID)
        self.assertEqual(read, plistlib.UID(7))
        self.assertEqual(plistlib.UID(7), read)
        self.assertEqual(hash(read), hash(plistlib.UID(7)))
        self.assertEqual(plistlib.loads(data), {"u": plistlib.UID(7)})

    def test_a_uid_as_the_root_of_a_binary_file(self):
        # plistlib writes a UID object; this module, whose tree holds no UID as a root, writes
        # the dictionary that stands for one. Both read back as the UID.
        for data in (plistlib.dumps(plistlib.UID(5), fmt=plistlib.FMT_BINARY),
                     proplist.dumps(plistlib.UID(5), fmt=plistlib.FMT_BINARY)):
            with self.subTest(data=data):
                self.assertEqual(proplist.loads(data), plistlib.UID(5))

    def test_a_string_object_of_a_binary_file_is_one_str(self):
        # As plistlib reads it: every entry that names a string object of the file holds the
        # same str, whatever the string holds.
        for text in ("short", "é" * 3, "x" * 60, "🐍 " * 40):
            with self.subTest(text=text):
                data = plistlib.dumps({"a": [text, text], text: text}, fmt=plistlib.FMT_BINARY)
                read = proplist.loads(data)
                key = next(k for k in read if k != "a")
                self.assertIs(read["a"][0], read["a"][1])
                self.assertIs(read["a"][0], read[key])
                self.assertIs(key, read[key])

    def test_a_uid_dictionary_of_xml_stays_a_dictionary(self):
        data = xml(b"<dict><key>CF$UID</key><integer>5</integer></dict>")
        self.assertEqual(proplist.loads(data), {"CF$UID": 5})
        self.assertEqual(plistlib.loads(data), {"CF$UID": 5})

    def test_integers_as_plistlib_reads_them(self):
        for text, number in [(b"0x1F", 31), (b"0X1f", 31), (b"0123", 123), (b" 42 ", 42),
                             (b"-9223372036854775808", -2**63),
                             (b"18446744073709551615", 2**64 - 1),
                             (b"340282366920938463463374607431768211456", 2**128),
                             (b"0x10000000000000000", 2**64)]:
            with self.subTest(text=text):
                data = xml(b"<dict><key>n</key><integer>" + text + b"</integer></dict>")
                self.assertEqual(proplist.loads(data), {"n": number})
                self.assertEqual(plistlib.loads(data), {"n": number})

    def test_binary_dates_keep_their_microseconds(self):
        for moment in [datetime.datetime(2024, 3, 5, 14, 7, 9, 250000),
                       datetime.datetime(1, 1, 1, 0, 0, 0, 1),
                       datetime.datetime(1960, 2, 29, 23, 59, 59, 999999),
                       datetime.datetime(9999, 12, 31, 23, 59, 59, 500000)]:
            with self.subTest(moment=moment):
                theirs = plistlib.loads(plistlib.dumps({"d": moment}, fmt=plistlib.FMT_BINARY))
                ours = proplist.dumps({"d": moment}, fmt=proplist.FMT_BINARY)
                self.assertEqual(proplist.loads(ours), theirs)
                self.assertEqual(plistlib.loads(ours), theirs)
                self.assertEqual(proplist.dumps({"d": moment}), plistlib.dumps({"d": moment}))

    def test_aware_datetime(self):
        moment = datetime.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC)
        east = moment.astimezone(datetime.timezone(datetime.timedelta(hours=5)))
        for fmt in (proplist.FMT_XML, proplist.FMT_BINARY):
            with self.subTest(fmt=fmt):
                data = proplist.dumps({"d": east}, fmt=fmt, aware_datetime=True)
                self.assertEqual(proplist.loads(data, aware_datetime=True), {"d": moment})
                self.assertEqual(proplist.loads(data),
                                 {"d": moment.replace(tzinfo=None)})

    def test_dict_type_and_key_order(self):
        value = collections.OrderedDict([("b", 1), ("a", {"z": 1, "y": 2})])
        for fmt in (proplist.FMT_XML, proplist.FMT_BINARY):
            for sort_keys, order in ((True, ["a", "b"]), (False, ["b", "a"])):
                with self.subTest(fmt=fmt, sort_keys=sort_keys):
                    data = proplist.dumps(value, fmt=fmt, sort_keys=sort_keys)
                    read = proplist.loads(data, dict_type=collections.OrderedDict)
                    self.assertIs(type(read), collections.OrderedDict)
                    self.assertIs(type(read["a"]), collections.OrderedDict)
                    self.assertEqual(list(read), order)

    def test_line_ends_and_escapes_in_xml_as_plistlib_writes(self):
        for text in ["a\r\nb", "a\rb", "<&>", "tab\there", "\u2028", "🐍"]:
            with self.subTest(text=text):
                value = {text: text}
                self.assertEqual(proplist.dumps(value), plistlib.dumps(value))

    def test_data_lines_at_each_depth(self):
        for depth in range(12):
            for size in (0, 1, 56, 57, 58, 300):
                value = bytes(range(256))[:size] * 1
                for _ in range(depth):
                    value = [value]
                with self.subTest(depth=depth, size=size):
                    self.assertEqual(proplist.dumps({"d": value}), plistlib.dumps({"d": value}))

    def test_large_dumps_are_whole(self):
        # Past a megabyte and past 48 MiB the bytes object is grown in other ways.
        for size in (1 << 20, 37 << 20):
            value = {"d": bytes(range(256)) * (size // 256), "s": ["x" * 100] * (size >> 10)}
            with self.subTest(size=size):
                self.assertEqual(proplist.dumps(value), plistlib.dumps(value))
                data = proplist.dumps(value, fmt=proplist.FMT_BINARY)
                self.assertEqual(plistlib.loads(data), value)

    def test_large_loads_are_whole_and_outlive_the_load(self):
        # A load of a megabyte or more makes its objects in memory of its own; they must stay
        # whole after it, be freed with the rest, and a load made inside it (by a dict_type)
        # must leave that memory to the outer one.
        value = {"tracks": [{"name": "track %d" % i, "n": i, "d": b"x" * (i % 7),
                             "when": datetime.datetime(2020, 1, 1 + i % 28)}
                            for i in range(30000)]}
        inner = plistlib.dumps(value)

        class Nested(dict):
            made = 0

            def __init__(self):
                super().__init__()
                if Nested.made == 0:
                    Nested.made = 1
                    self["inner"] = proplist.loads(inner)

        for fmt in (plistlib.FMT_XML, plistlib.FMT_BINARY):
            data = plistlib.dumps(value, fmt=fmt)
            self.assertGreater(len(data), 1 << 20)
            with self.subTest(fmt=fmt):
                loaded = [proplist.loads(data) for _ in range(3)]
                del loaded[1]
                junk = [str(i) * 3 for i in range(200000)]
                self.assertEqual(loaded, [value, value])
                del junk
                Nested.made = 0
                nested = proplist.loads(data, dict_type=Nested)
                self.assertEqual(nested.pop("inner"), value)
                self.assertEqual(nested, value)

    def test_loads_takes_any_buffer(self):
        data = plistlib.dumps({"a": [1, 2.5, "x"]}, fmt=plistlib.FMT_BINARY)
        for form in (bytearray(data), memoryview(data)):
            with self.subTest(type=type(form)):
                self.assertEqual(proplist.loads(form), {"a": [1, 2.5, "x"]})
        self.assertRaises(TypeError, proplist.loads, "a str")

    def test_load_reads_from_where_the_file_stands(self):
        data = b"junk" + plistlib.dumps({"a": 1})
        f = io.BytesIO(data)
        f.read(4)
        self.assertEqual(proplist.load(f), {"a": 1})
        self.assertEqual(f.read(), b"")


class Threads(unittest.TestCase):
    def test_threads_read_at_once(self):
        value = {"items": [{"n": i, "s": str(i) * 10, "d": b"x" * i} for i in range(2000)]}
        datas = [plistlib.dumps(value), plistlib.dumps(value, fmt=plistlib.FMT_BINARY)]
        results = []

        def work(data):
            for _ in range(5):
                results.append(proplist.loads(data) == value)

        threads = [threading.Thread(target=work, args=(datas[i % 2],)) for i in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [True] * 30)


# A child that may have little memory: it loads and dumps a large value with its address space
# capped at a given size above what it holds at the start, and prints what became of each.
SHORT_OF_MEMORY = r"""
import resource, sys
sys.path.insert(0, sys.argv[1])
import proplist
value = [{"name": "track %d" % i, "n": i, "list": [i, str(i)]} for i in range(150000)]
data = {"xml": proplist.dumps(value), "binary": proplist.dumps(value, fmt=proplist.FMT_BINARY)}
with open("/proc/self/statm") as f:
    pages = int(f.read().split()[0])
room = pages * resource.getpagesize() + int(sys.argv[2]) * 1024 * 1024
resource.setrlimit(resource.RLIMIT_AS, (room, room))
for name, bytes_ in data.items():
    for what, call in (("loads", lambda: proplist.loads(bytes_)),
                       ("dumps", lambda: proplist.dumps(value, fmt=proplist.FMT_BINARY)),
                       ("dumps", lambda: proplist.dumps(value))):
        try:
            call()
            print(name, what, "whole")
        except MemoryError:
            print(name, what, "MemoryError")
"""


class ShortOfMemory(unittest.TestCase):
    # AddressSanitizer reserves far more address space than any cap this test sets.
    @unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""), "a sanitized build")
    def test_memory_that_runs_out_is_a_memory_error(self):
        for megabytes in (30, 120, 140, 200):
            run = subprocess.run([sys.executable, "-c", SHORT_OF_MEMORY, sys.argv[1],
                                  str(megabytes)], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, f"{megabytes} MB: {run.stderr[-2000:]}")
            self.assertEqual(len(run.stdout.split("\n")), 7, run.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
