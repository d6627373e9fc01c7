# SPDX-License-Identifier: BSD-2-Clause
"""Property lists, XML and binary, read and written by the proplist library.

The interface of the standard library's plistlib, so that ``import proplist as plistlib``
changes nothing but the speed:

    with open("Info.plist", "rb") as fp:
        info = proplist.load(fp)
    data = proplist.dumps(info, fmt=proplist.FMT_BINARY)

load() and loads() also read the forms plistlib cannot (JSON, where the library reads it)
when fmt is None, and parse without holding the interpreter's lock. UID, FMT_XML, FMT_BINARY
and InvalidFileException work with plistlib's own: a plistlib.UID or plistlib.FMT_BINARY may
be handed in, and ``except plistlib.InvalidFileException`` catches this module's.
"""

import enum as _enum
import plistlib as _plistlib
from xml.parsers.expat import ExpatError as _ExpatError

from . import _proplist

__all__ = [
    "InvalidFileException", "FMT_XML", "FMT_BINARY", "load", "dump", "loads", "dumps", "UID"
]

PlistFormat = _enum.Enum("PlistFormat", "FMT_XML FMT_BINARY", module=__name__)
globals().update(PlistFormat.__members__)


class UID(_plistlib.UID):
    """A UID of a keyed archive; equal to plistlib.UID of the same data."""


class InvalidFileException(_plistlib.InvalidFileException, _ExpatError):
    """A file that is not a property list, or not one read whole.

    A ValueError, as plistlib's; also a plistlib.InvalidFileException and, for code written
    against plistlib's XML reader, an xml.parsers.expat.ExpatError.
    """

    def __init__(self, message="Invalid file"):
        ValueError.__init__(self, message)


_proplist._setup(UID, _plistlib.UID, InvalidFileException)

# The library's numbers for the forms: 0 tells it to find the form from the bytes.
_FORMS = {
    None: 0,
    FMT_XML: 1,
    FMT_BINARY: 2,
    _plistlib.FMT_XML: 1,
    _plistlib.FMT_BINARY: 2,
}


def _form(fmt, detect):
    try:
        form = _FORMS.get(fmt)
    except TypeError:
        form = None
    if form is None or (form == 0 and not detect):
        raise ValueError("Unsupported format: %r" % (fmt,))
    return form


def load(fp, *, fmt=None, dict_type=dict, aware_datetime=False):
    """Read a property list from fp, a readable binary file object.

    Returns the root object (usually a dictionary). fmt is FMT_XML, FMT_BINARY or None to
    detect the form; dictionaries are made with dict_type; with aware_datetime, dates come
    back in UTC with their time zone set.
    """
    return _proplist._load(fp, _form(fmt, True), dict_type, aware_datetime)


def loads(value, *, fmt=None, dict_type=dict, aware_datetime=False):
    """Read a property list from a bytes object; see load()."""
    return _proplist._loads(value, _form(fmt, True), dict_type, aware_datetime)


def dump(value, fp, *, fmt=FMT_XML, sort_keys=True, skipkeys=False, aware_datetime=False):
    """Write value to fp, a writable binary file object, as a property list.

    Nothing is written when value cannot be: TypeError for a type no property list holds,
    OverflowError for an integer out of range, ValueError for a string XML cannot hold.
    """
    fp.write(dumps(value, fmt=fmt, sort_keys=sort_keys, skipkeys=skipkeys,
                   aware_datetime=aware_datetime))


def dumps(value, *, fmt=FMT_XML, skipkeys=False, sort_keys=True, aware_datetime=False):
    """Return value as a property list in a bytes object; see dump()."""
    return _proplist._dumps(value, _form(fmt, False), sort_keys, skipkeys, aware_datetime)
