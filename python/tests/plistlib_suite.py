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
}

for name, why in EXPECTED_FAILURES.items():
    case, method = name.split(".")
    cls = getattr(test_plistlib, case)
    setattr(cls, method, unittest.expectedFailure(getattr(cls, method)))

if __name__ == "__main__":
    unittest.main(module=test_plistlib, argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
