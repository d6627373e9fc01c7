# SPDX-License-Identifier: BSD-2-Clause
"""CPython's own plistlib tests (test_plistlib.py, Debian's libpython3.11-testsuite), run with
proplist in plistlib's place.

usage: plistlib_suite.py <folder holding the proplist package> [unittest arguments]

The test module is imported with sys.modules["plistlib"] standing for proplist, so that its
"import plistlib" and "from plistlib import UID" take proplist. The tests below are the ones
that cannot pass, each with why; they run as expected failures, so that one that starts to
pass fails the run and is taken off the list.
"""

import sys
import unittest

sys.path.insert(0, sys.argv[1])
import proplist  # noqa: E402  (after the path; it imports the real plistlib first)

sys.modules["plistlib"] = proplist
try:
    from test import test_plistlib  # noqa: E402
except ImportError:
    print("test_plistlib is missing: install Debian's libpython3.11-testsuite", file=sys.stderr)
    sys.exit(1)

EXPECTED_FAILURES = {
    # What the library's tree cannot hold.
    "TestBinaryPlistlib.test_cycles":
        "a tree holds no cycle: a list or dictionary inside itself is refused (RecursionError)",
    "TestBinaryPlistlib.test_identity":
        "an object the binary form shares is read as copies, and None (a null) is not held",
    "TestBinaryPlistlib.test_load_singletons": "None (a null) is not held: refused",
    "TestBinaryPlistlib.test_dump_duplicates":
        "None (a null) is not held (TypeError); and the library's binary writer shares one "
        "object among equal strings only, so [12345] * 1000 takes more than 1100 bytes",
    # What is plistlib's own, not what the interface promises.
    "TestPlistlib.test_appleformatting":
        "its binary half asks for the bytes of plistlib's own binary writer; the library's "
        "binary form reads back to the same values (differential.py), its XML is byte for byte",
    "TestPlistlib.test_xml_plist_with_entity_decl":
        "asks for plistlib's message; the file is refused with the library's, which names the "
        "entity and its line",
}

for name, why in EXPECTED_FAILURES.items():
    case, method = name.split(".")
    cls = getattr(test_plistlib, case)
    setattr(cls, method, unittest.expectedFailure(getattr(cls, method)))

if __name__ == "__main__":
    unittest.main(module=test_plistlib, argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
