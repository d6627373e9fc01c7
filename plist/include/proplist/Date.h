// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <proplist/export.h>

namespace proplist {

// A calendar date and time of day, without a time zone: what a property list's <date>
// holds, read and written as it stands.
struct PROPLIST_EXPORT Date {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    // The current local date and time, to the second.
    static Date Now();

    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace proplist
