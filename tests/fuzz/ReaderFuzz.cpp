// SPDX-License-Identifier: BSD-2-Clause
// Loads arbitrary bytes as a property list, saves the tree, loads it again and checks that
// the second tree equals the first; all in memory. Nothing may crash, hang or leak on the way. For
// an XML file that libplist reads to a dictionary, the library must read the same tree, or refuse
// the file.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/plist.h>
#include "SameTree.h"
// libplist, the independent reader the library is compared with.
#include <plist/plist.h>

namespace {

// --- The comparison with libplist ------------------------------------------------------------

struct TreeDeleter {
    void operator()(plist_t tree) const { plist_free(tree); }
};

// XML's line ends, which libplist keeps in a text as they are written.
std::string Lines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// Days from 2001-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysSince2001(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 - 11323;
}

// The seconds since 2001 of a date in the library's form, or false for any other text.
bool DateSeconds(const std::string& text, std::int64_t& seconds) {
    int y, mo, d, h, mi, s;
    char z;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    seconds = DaysSince2001(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
              h * 3600 + mi * 60 + s;
    return true;
}

bool Base64(const std::string& text, std::string& bytes) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return false;
    }
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            ++pad;
            continue;
        }
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos || pad > 0) {
            return false;
        }
        buffer = buffer << 6 | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return pad <= 2;
}

// Whether the library's entry (type and value text) holds what libplist's node holds. Texts
// the library keeps as written that are no value of their kind cannot be compared.
bool SameScalar(const std::string& type, const std::string& value, plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
            // An "&" that begins no reference is kept as written, as files from writers that
            // did not escape it need; libplist reads some such texts otherwise.
            return type == "string" && text != nullptr &&
                   (value == Lines(text) || value.find('&') != std::string::npos);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return type == "boolean" && value == (flag ? "true" : "false");
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            if (type != "integer") {
                return false;
            }
            // libplist reads a leading zero as octal; XML property lists are decimal.
            const std::size_t digits = value.starts_with('-') ? 1 : 0;
            if (value.size() > digits + 1 && value[digits] == '0') {
                return true;
            }
            char* end = nullptr;
            errno = 0;
            const std::uint64_t ours =
                value.starts_with('-')
                    ? static_cast<std::uint64_t>(std::strtoll(value.c_str(), &end, 10))
                    : std::strtoull(value.c_str(), &end, 10);
            return errno != 0 || *end != '\0' || ours == number;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            if (type != "real") {
                return false;
            }
            char* end = nullptr;
            const double ours = std::strtod(value.c_str(), &end);
            return *end != '\0' || ours == number || (std::isnan(ours) && std::isnan(number));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            std::int64_t ours = 0;
            // libplist keeps a date in 32 bits of seconds from 2001: years 1933 to 2069.
            return type == "date" && (!DateSeconds(value, ours) ||
                                      ours != static_cast<std::int32_t>(ours) || ours == sec);
        }
        case PLIST_DATA: {
            char* data = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            const std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
            std::string ours;
            return type == "data" &&
                   (!Base64(value, ours) || ours == std::string(data ? data : "", length));
        }
        default:
            return false;
    }
}

bool SameAsLibplist(proplist::plistDict& ours, plist_t theirs) {
    const plist_type kind = plist_get_node_type(theirs);
    if ((kind == PLIST_DICT) == ours.isArray || (kind != PLIST_DICT && kind != PLIST_ARRAY)) {
        return false;
    }
    std::vector<std::pair<std::string, plist_t>> items;
    if (kind == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(theirs, &it);
        while (true) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(theirs, it, &key, &value);
            if (value == nullptr) {
                std::free(key);
                break;
            }
            items.emplace_back(Lines(key ? key : ""), value);
            std::free(key);
        }
        std::free(it);
    } else {
        for (std::uint32_t i = 0; i < plist_array_get_size(theirs); ++i) {
            items.emplace_back(std::to_string(i), plist_array_get_item(theirs, i));
        }
    }
    if (items.size() != static_cast<std::size_t>(ours.count())) {
        return false;
    }
    std::size_t i = 0;
    for (const auto& [key, type] : ours.types) {
        const auto& [theirKey, node] = items[i++];
        if (key != theirKey) {
            return key.find('&') != std::string_view::npos;
        }
        if (type == "dict" || type == "array") {
            if (!SameAsLibplist(*ours.child(key), node)) {
                return false;
            }
        } else if (!SameScalar(std::string(type), std::string(ours.values.at(key)), node)) {
            return false;
        }
    }
    return true;
}

// Whether a processing instruction in text holds a quote: libplist takes a "?>" between
// quotes as part of it, where XML ends the instruction at the first "?>".
bool QuoteInProcessingInstruction(std::string_view text) {
    for (std::size_t at = text.find("<?"); at != std::string_view::npos;
         at = text.find("<?", at + 2)) {
        const std::size_t end = text.find("?>", at + 2);
        const std::string_view inside = text.substr(at + 2, end - (at + 2));
        if (inside.find_first_of("\"'") != std::string_view::npos) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    proplist::plist first;
    first.LoadFromMemory(bytes);
    if (first.error) {
        return 0;  // Not a property list: nothing to compare, and it must not be saved over.
    }
    const bool binary = bytes.starts_with("bplist");
    // libplist's getters stop the process on a text that holds a NUL byte, which no XML
    // file may hold anyway.
    if (!binary && size <= UINT32_MAX && bytes.find('\0') == std::string_view::npos &&
        !QuoteInProcessingInstruction(bytes)) {
        plist_t parsed = nullptr;
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(size), &parsed);
        const std::unique_ptr<void, TreeDeleter> theirs(parsed);
        if (theirs && plist_get_node_type(parsed) == PLIST_DICT &&
            !SameAsLibplist(*first.root, parsed)) {
            std::abort();
        }
    }
    std::string saved;
    if (!first.SaveToMemory(saved)) {
        // A document that loaded must save, but a binary file may hold an integer beyond the
        // 64-bit ranges, which the binary form is not written with, and the reader keeps the
        // text of a file as written, control characters that XML has no form for included,
        // which a save refuses by keypath.
        if (first.errorMessage.starts_with("Could not convert ") &&
            (binary || first.errorMessage.find("has no XML form") != std::string::npos)) {
            return 0;
        }
        std::abort();
    }
    proplist::plist second;
    second.LoadFromMemory(saved);
    if (second.error || !fuzzing::SameTree(*first.root, *second.root)) {
        std::abort();
    }
    return 0;
}
