// SPDX-License-Identifier: BSD-2-Clause
// The texts of dates and reals for programs that hand values to types of their own.

#include <proplist/values.h>

#include "binary.h"

namespace proplist {

bool DateFromText(std::string_view text, double& seconds) {
    return binary::ParseDateText(text, seconds);
}

std::string TextOfDate(double seconds) {
    std::string out;
    binary::AppendDateText(out, seconds);
    return out;
}

bool RealFromText(std::string_view text, double& value) {
    return binary::ParseRealText(text, value);
}

}  // namespace proplist
