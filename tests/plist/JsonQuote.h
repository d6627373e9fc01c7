// SPDX-License-Identifier: BSD-2-Clause
// Text as a JSON string, for the test programs that print what the library read or found as
// JSON lines for Python's json to read.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline void Quote(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}
