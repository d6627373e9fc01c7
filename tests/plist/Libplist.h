// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// libplist as an independent oracle for the library's binary form. Its header shares its name
// with ours, so it is included only in Libplist.cpp, which is built without our include paths.

#include <string>

namespace libplist_oracle {

// The canonical description (see Canonical in BinaryTest.cpp) of what libplist reads from a
// binary property list; "" when it reads nothing. libplist 2.2 keeps integers as 64-bit
// unsigned values, so they are described modulo 2^64; its strings end at a NUL; its dates
// are whole seconds in 32 bits.
std::string DescribeBinary(const std::string& bytes);
// libplist's conversions between the forms; "" when it cannot read the input.
std::string XmlToBinary(const std::string& xml);
std::string BinaryToXml(const std::string& bytes);

}  // namespace libplist_oracle
