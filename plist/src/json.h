// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The JSON form of a property list. Objects are dictionaries in their order, arrays arrays,
// strings strings, true and false booleans; a number with ".", "e" or "E" is a real, any
// other an integer. Dates and data have no JSON form, nor has null; U+0000, which no text
// form of a property list holds, is neither read nor written.

#include <cstdint>
#include <string>
#include <string_view>

#include <proplist/plistDict.h>

namespace proplist {

namespace json {

// Whether bytes look like JSON rather than XML or the old text form: after a byte-order mark
// and white space, "[", "{" with a quoted first key followed by ':' (or "{}"), or a string,
// number, true, false or null that no '=' or ';' follows (which would make it a .strings key).
bool LooksLikeJson(std::string_view bytes);

// Where and why JSON text was refused; line and column from 1.
struct Failure {
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::int64_t offset = -1;
    std::string why;
};

// The XML property list that JSON text stands for, into xml, its root the top-level value;
// false with failure filled at the first fault: not JSON, a null, a key twice in an object, a
// number out of range, nesting deeper than a property list may.
bool ToXml(std::string_view text, std::string& xml, Failure& failure);

// The root as JSON, of any type, indented by two spaces a level when indent, else on one
// line, ended by a line feed. False, with why naming the keypath, for a date, data, U+0000,
// text that is not UTF-8, or a number JSON cannot hold.
bool Write(const plistDict::EntryRef& root, bool indent, std::string& out, std::string& why);

}  // namespace json
}  // namespace proplist
