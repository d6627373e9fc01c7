// SPDX-License-Identifier: BSD-2-Clause
#include "Libplist.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <plist/plist.h>

namespace libplist_oracle {

namespace {

// Builds a readable text from a run of bytes. A backslash is doubled, printable ASCII from 0x20 to
// 0x7E is kept, and every other byte becomes a lowercase two-digit hex escape: a newline becomes
// "\x0a" and a byte 0xC3 becomes "\xc3". The size is given explicitly, so the text need not end at
// a NUL. The callers below pass strlen, though, so their text stops at the first NUL.
std::string Escaped(const char* text, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Five chars hold the backslash, the 'x', two hex digits and snprintf's terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Standard padded base64. Each step packs up to three bytes into a 24-bit group, high byte first,
// and reads it as four 6-bit indices. A lone trailing byte 0x41 gives group 0x410000 and indices
// 16 and 16, so "QQ==". Two trailing bytes give three letters and one '='. Empty input gives "".
std::string Base64(const char* bytes, std::size_t size) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
        if (i + 1 < size) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (i + 2 < size) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        // The group fits in 24 bits, so shifting right by 18 leaves at most 63 and needs no mask.
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Describes one libplist node as one line of text, recursing into arrays and dictionaries so that
// a whole tree can be compared as a string. Any node type not listed here comes out as "unknown".
std::string Describe(plist_t node) {
    char buffer[64];
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value ? "boolean=true" : "boolean=false";
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return "integer=" + std::to_string(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            // All NaNs share one text, because NaN bit patterns can differ while meaning the same.
            if (std::isnan(value)) {
                return "real=nan";
            }
            // Any other real is written as its raw 64-bit pattern in 16 hex digits, so the
            // comparison is exact and never depends on decimal rounding.
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, 8);
            std::snprintf(buffer, sizeof buffer, "real=%016llx",
                          static_cast<unsigned long long>(bits));
            return buffer;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // Whole seconds since 1970, through the C library's own calendar.
            const double since2001 = std::floor(seconds + micros / 1e6);
            const std::time_t unix = static_cast<std::time_t>(since2001) + 978307200;
            std::tm tm{};
            gmtime_r(&unix, &tm);
            std::snprintf(buffer, sizeof buffer, "date=%d-%02d-%02dT%02d:%02d:%02dZ",
                          tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec);
            return buffer;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t size = 0;
            plist_get_data_val(node, &bytes, &size);
            std::string out = "data=" + Base64(bytes, size);
            // The byte buffer filled by plist_get_data_val is freed here, once it has been
            // encoded.
            std::free(bytes);
            return out;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string out = "string=" + Escaped(text, std::strlen(text));
            std::free(text);
            return out;
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            // A UID is written as a dictionary with one CF$UID integer entry.
            return "dict{CF$UID:integer=" + std::to_string(value) + "}";
        }
        case PLIST_ARRAY: {
            std::string out = "array[";
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                out += (i ? ", " : "") + Describe(plist_array_get_item(node, i));
            }
            return out + "]";
        }
        case PLIST_DICT: {
            std::string out = "dict{";
            // The iterator is walked until it hands back a null value. Each key is freed after
            // use, and the iterator is freed once the loop ends.
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool first = true;
            while (true) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (value == nullptr) {
                    break;
                }
                out += (first ? "" : ", ") + Escaped(key, std::strlen(key)) + ":" + Describe(value);
                first = false;
                std::free(key);
            }
            std::free(it);
            return out + "}";
        }
        default:
            return "unknown";
    }
}

}  // namespace

// Reads the binary bytes with libplist and describes the result, or returns "" when no tree comes
// out. The size is cast to 32 bits, the width this API takes.
std::string DescribeBinary(const std::string& bytes) {
    plist_t tree = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
    if (tree == nullptr) {
        return "";
    }
    std::string out = Describe(tree);
    plist_free(tree);
    return out;
}

// Reads XML with libplist and writes it out again as binary. The output buffer and the tree are
// both released before returning, and "" means the XML could not be read.
std::string XmlToBinary(const std::string& xml) {
    plist_t tree = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &tree);
    if (tree == nullptr) {
        return "";
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(tree, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(tree);
    return out;
}

// The reverse of XmlToBinary: reads binary and returns libplist's XML text, or "" when the binary
// cannot be read.
std::string BinaryToXml(const std::string& bytes) {
    plist_t tree = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
    if (tree == nullptr) {
        return "";
    }
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(tree, &text, &length);
    std::string out(text, length);
    plist_to_xml_free(text);
    plist_free(tree);
    return out;
}

}  // namespace libplist_oracle
