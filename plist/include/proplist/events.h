// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Reading a binary property list value by value, with no tree built: for a program that makes
// values of its own from a file (a Python module making Python objects), so that the file's
// values are never held twice over, once in a tree and once as its own. The file is checked
// as a load checks it, with the same bounds and the same refusals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <proplist/export.h>

namespace proplist {

// What a read hands over, in the order the file holds it. Each call returns false to stop
// the read, which then fails. A text handed over lies in the bytes read, and lives as long as
// they do, or in the reader's own room, only for the call.
class PROPLIST_EXPORT ValueEvents {
  public:
    virtual ~ValueEvents();

    // A dictionary or an array of count entries begins: its entries follow, then End. A
    // dictionary's entry is its key, then its value. A key may come again in the same
    // dictionary: as a load does, its later value is the one kept, in its first place.
    virtual bool BeginDictionary(std::size_t count) = 0;
    virtual bool BeginArray(std::size_t count) = 0;
    virtual bool End() = 0;
    virtual bool Key(std::string_view utf8) = 0;

    virtual bool String(std::string_view utf8) = 0;
    virtual bool Integer(std::int64_t value) = 0;
    // An integer above the largest std::int64_t.
    virtual bool Unsigned(std::uint64_t value) = 0;
    // An integer beyond 64 bits, in decimal digits, "-" before a negative one.
    virtual bool WideInteger(std::string_view digits) = 0;
    // The double as the file holds it, a not-a-number's payload included.
    virtual bool Real(double value) = 0;
    virtual bool Boolean(bool value) = 0;
    // Seconds from 2001-01-01 00:00:00 UTC, in the years 1 to 9999.
    virtual bool Date(double seconds) = 0;
    virtual bool Data(std::string_view bytes) = 0;
    virtual bool Uid(std::uint64_t value) = 0;
};

// Reads bytes, a binary property list with a root of any type (a UID too, which a load
// refuses, as its tree could not write it back), handing its values to events.
// True when the whole file was read. False when it is refused, with message and offset as a
// load would give them (errorMessage, errorOffset), or when events stopped the read: events
// may then have been handed part of the file, which the caller drops. A read that runs out of
// memory is refused with a message that begins "Out of memory".
PROPLIST_EXPORT bool ReadBinaryValues(std::string_view bytes, ValueEvents& events,
                                      std::string& message, std::uint64_t& offset);

}  // namespace proplist
