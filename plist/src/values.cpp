// SPDX-License-Identifier: BSD-2-Clause
// The value checks and texts of <proplist/values.h>: the readers' and writers' own, given to
// callers.

#include <proplist/values.h>

#include "binary.h"
#include "streams.h"
#include "text.h"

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

bool IsUtf8(std::string_view text) {
    return text::InvalidUtf8At(text) == std::string_view::npos;
}

// Returns no value at all, rather than partly decoded bytes, when the decoder reports failure.
std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string bytes;
    if (!binary::DecodeBase64(text, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    binary::AppendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

// Both checks must pass, so a text with a space before or after it is refused here, even where
// ParseDateText alone would read it.
bool IsDate(std::string_view text) {
    double seconds = 0;
    return text::TrimSpace(text) == text && binary::ParseDateText(text, seconds);
}

// Appends text with &, < and > written as entities, and each byte below 0x20 as a numeric
// reference: a tab (9) becomes "&#9;". Bytes from 0x80 up compare as unsigned and are copied as
// they are, so UTF-8 sequences pass through unchanged.
void AppendXmlText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "&#" + std::to_string(static_cast<int>(c)) + ';';
                } else {
                    out += c;
                }
        }
    }
}

// Puts a backslash before each '.' and '\' of key, so the key "a.b" appends "a\.b" and its dot
// cannot be taken for a path separator; the caller adds the separator itself.
void AppendKeyPath(std::string& path, std::string_view key) {
    for (const char c : key) {
        if (c == '.' || c == '\\') {
            path += '\\';
        }
        path += c;
    }
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& why) {
    return ReadFile(file, bytes, why);
}

bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string& why) {
    return ReplaceFile(file, bytes, why);
}

}  // namespace proplist
