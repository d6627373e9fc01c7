// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Python's plistlib as an oracle for documents of any root: the root described as
// plistlib_oracle.py describes what plistlib reads.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <proplist/plist.h>
#include "Helpers.h"

namespace plistlib_oracle {

using proplist::plistDict;

inline const std::filesystem::path kOracle =
    testing_helpers::kData.parent_path() / "plist" / "plistlib_oracle.py";

inline std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

// An entry as plistlib_oracle.py describes a value: reals by their bits, dates by their whole
// seconds, text outside printable ASCII escaped. With modulo64, negative integers as libplist
// holds them, unsigned.
inline std::string Described(const plistDict::EntryRef& entry, bool modulo64 = false) {
    if (entry.node != nullptr) {
        const plistDict& node = *entry.node;
        std::string out = node.isArray ? "array[" : "dict{";
        for (std::int32_t i = 0; i < node.count(); ++i) {
            const plistDict::EntryRef inner = node.EntryAt(static_cast<std::size_t>(i));
            out += i == 0 ? "" : ", ";
            if (!node.isArray) {
                out += Escaped(inner.key) + ":";
            }
            out += Described(inner, modulo64);
        }
        return out + (node.isArray ? "]" : "}");
    }
    const std::string value(entry.value);
    if (entry.type == "real") {
        double real = 0;
        std::from_chars(value.data(), value.data() + value.size(), real);
        if (std::isnan(real)) {
            return "real=nan";
        }
        std::uint64_t bits = 0;
        std::memcpy(&bits, &real, 8);
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
        return std::string("real=") + hex;
    }
    if (entry.type == "date" && value.find('.') != std::string::npos) {
        return "date=" + value.substr(0, value.find('.')) + "Z";
    }
    if (entry.type == "integer" && modulo64 && value.starts_with('-')) {
        return "integer=" + std::to_string(static_cast<std::uint64_t>(std::stoll(value)));
    }
    if (entry.type == "string") {
        return "string=" + Escaped(value);
    }
    return std::string(entry.type) + "=" + value;
}

inline std::string Shell(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    EXPECT_EQ(::pclose(pipe), 0) << "python3 with plistlib is needed (scripts/deps.sh): " << out;
    return out;
}

// What plistlib reads from file, described as Described describes ours.
inline std::string Plistlib(const std::filesystem::path& file) {
    std::string out = Shell("python3 '" + kOracle.string() + "' describe '" + file.string() + "'");
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace plistlib_oracle
