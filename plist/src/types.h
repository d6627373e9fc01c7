// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <string>

namespace proplist::detail {

// The type code an entry carries for each built-in type name. Codes from kOtherTypes on stand
// for the names a node met in a file beyond these, which it keeps itself (Extra::otherTypes).
enum TypeCode : std::uint16_t {
    kString,
    kInteger,
    kReal,
    kBoolean,
    kDate,
    kData,
    kDict,
    kArray,
    kOtherTypes
};

// The built-in type names, by type code.
inline const std::string kTypeNames[kOtherTypes] = {"string", "integer", "real", "boolean",
                                                    "date",   "data",    "dict", "array"};

}  // namespace proplist::detail
