// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Judging a property list against the format itself, as a careful validator does, rather than
// as tolerantly as plist::LoadFromMemory reads it: the judge of the `lint` command, shared by
// every caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/export.h>

namespace proplist {

// One deviation from the format: where it stands, line and column 1-based (column counted in
// characters, a tab as one), and what is wrong there. Line 0 when no place can be named: the
// refusal of a form other than XML, or the count of problems left out of a long list.
struct Problem {
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::string message;
};

// Judges bytes against the format itself; empty when they hold a good property list.
//
// XML (UTF-8, or UTF-16 or UTF-32 behind a byte-order mark) is judged against XML 1.0's rules
// of well-formedness (the XML declaration first and its syntax, names, attributes,
// references with their ";", comments, processing instructions, CDATA sections, the DOCTYPE,
// matching tags, one root element, characters XML allows) and against the property-list
// DTD's: known element names only, a <key> only in a <dict> and each followed by a value, one
// value in <plist>, no text between the elements of a container, <true/> and <false/> empty,
// and the text of <integer> (base 10 with an optional sign, or "0x" and hexadecimal digits,
// within 64 bits signed or unsigned), <real> (decimal, "nan" or "inf"), <date>
// (YYYY-MM-DDTHH:MM:SSZ, the smaller units optional) and <data> (base64). Every deviation is
// listed in the order of the file, the first 100 of them, and then one Problem of line 0
// telling how many more there are. The root may be a value of any type. Entity declarations
// are a deviation: property lists use none.
//
// Any other form (binary, and the text forms the library reads) is judged by reading it: the
// reader's refusal as one Problem of line 0, or nothing. So is XML the judge passes but the
// reader cannot read whole (nesting deeper than 512 levels, say).
//
// Never fails otherwise: time grows with the size of bytes, memory with it at most, and any
// nesting is judged without recursion. Safe to call from several threads at once.
PROPLIST_EXPORT std::vector<Problem> Check(std::string_view bytes);

}  // namespace proplist
