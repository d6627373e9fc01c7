// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The texts a tree keeps for dates and reals, and the numbers they stand for: for a program
// that hands a tree's values to types of its own and back, bit for bit.

#include <string>
#include <string_view>

#include <proplist/export.h>

namespace proplist {

// The seconds from 2001-01-01T00:00:00Z of a date's text as a tree keeps it
// ("2024-03-05T14:07:09Z", with a fraction of a second or not, the time or its seconds left
// out, the "Z" too); false for any other text or a date outside the years 1 to 9999.
PROPLIST_EXPORT bool DateFromText(std::string_view text, double& seconds);
// The text a tree keeps for a date of seconds from 2001, which must lie in the years 1 to
// 9999: whole seconds, then a fraction of a second in the fewest decimals that give back this
// double exactly. DateFromText reads it back to the same bits (but for -0, read as 0).
PROPLIST_EXPORT std::string TextOfDate(double seconds);
// The double of a real's text as a tree keeps it: the shortest decimal text of a number,
// "nan", "-nan", or a not-a-number with its sign and payload (the low 52 bits) kept as
// "nan(0x1)" or "-nan(0x8000000000001)"; false for any other text.
PROPLIST_EXPORT bool RealFromText(std::string_view text, double& value);

}  // namespace proplist
