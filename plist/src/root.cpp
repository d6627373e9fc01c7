// SPDX-License-Identifier: BSD-2-Clause
// The document's root: of which type it is, and making it one of another type.

#include <algorithm>
#include <charconv>
#include <string>

#include <proplist/plist.h>
#include "binary.h"
#include "text.h"
#include "types.h"
#include "xml.h"

namespace proplist {

namespace {

// Standard base64, as the tree keeps data: no white space, the padding may be left out.
bool IsBase64(std::string_view text) {
    std::size_t digits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!digit || padding > 0) {
            return false;
        }
        ++digits;
    }
    return digits % 4 != 1 && padding <= 2 && (padding == 0 || (digits + padding) % 4 == 0);
}

// A whole number of 64 bits, signed or unsigned, in plain decimal digits.
bool IsWhole(std::string_view text) {
    std::int64_t signedValue = 0;
    if (text::ParseWhole(text, signedValue)) {
        return true;
    }
    std::uint64_t unsignedValue = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), unsignedValue);
    return !text.empty() && text[0] != '-' && result.ec == std::errc() &&
           result.ptr == text.data() + text.size();
}

// The type code of a scalar type name, and whether value is one of its values.
bool ScalarType(std::string_view type, std::string_view value, std::uint16_t& code) {
    double number = 0;
    if (type == "string") {
        code = detail::kString;
        return text::InvalidUtf8At(value) == std::string_view::npos;
    }
    if (type == "integer") {
        code = detail::kInteger;
        return IsWhole(value);
    }
    if (type == "real") {
        code = detail::kReal;
        return binary::ParseRealText(value, number) && value == text::TrimSpace(value);
    }
    if (type == "boolean") {
        code = detail::kBoolean;
        return value == "true" || value == "false";
    }
    if (type == "date") {
        code = detail::kDate;
        return binary::ParseDateText(value, number);
    }
    if (type == "data") {
        code = detail::kData;
        return IsBase64(value);
    }
    code = detail::kOtherTypes;
    return false;
}

}  // namespace

std::string_view plist::rootType() const {
    if (scalarRoot_) {
        return scalarRoot_->EntryAt(0).type;
    }
    return root->isArray ? "array" : "dict";
}

plistDict::EntryRef plist::Root() const {
    if (scalarRoot_) {
        const plistDict::EntryRef value = scalarRoot_->EntryAt(0);
        return {"", value.type, value.value, nullptr};
    }
    return {"", rootType(), "", root.get()};
}

bool plist::SetRoot(std::string_view type, std::string_view value) {
    error = false;
    errorMessage.clear();
    const bool container = type == "dict" || type == "array";
    std::uint16_t code = detail::kOtherTypes;
    if (container ? !value.empty() : !ScalarType(type, value, code)) {
        error = true;
        errorMessage = code == detail::kOtherTypes && !container
                           ? "Could not set the root: unknown type " + text::Printable(type)
                           : "Could not set the root: " + text::Printable(value.substr(0, 40)) +
                                 (value.size() > 40 ? "..." : "") + " is not a " +
                                 std::string(type) + " value";
        return false;
    }
    // value may be a view of the tree that goes.
    const std::string kept(value);
    const std::string from(rootType());
    foundDict = nullptr;
    DropTree();
    if (type == "array") {
        root->isArray = true;
    } else if (!container) {
        scalarRoot_ = std::make_unique<plistDict>();
        scalarRoot_->Load(nullptr, "root", true, nullptr, this, false);
        scalarRoot_->AppendScalar(code, kept);
    }
    headers = RetaggedHeaders(headers, from, type);
    return true;
}

}  // namespace proplist
