// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Text conversions shared by the library's parts. Numbers never go through the C locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace proplist::text {

// value rounded half away from zero to a whole number, in plain decimal digits; "0" for a
// value that is not finite.
std::string FormatWhole(double value);
// The shortest text that reads back to the same double.
std::string FormatReal(double value);
std::string FormatInt(std::int64_t value);
std::string FormatUnsigned(std::uint64_t value);
// The number at the start of text (after blanks), 0 when there is none.
double ParseNumber(std::string_view text);
// value truncated toward zero and saturated to the 32-bit range; 0 for not-a-number.
std::int32_t ToInt32(double value);
// Whole text as a decimal integer (digits only, with an optional "-"); false otherwise.
bool ParseWhole(std::string_view text, std::int64_t& value);

// "&", "<" and ">" as entities, carriage return and line feed as character references.
// With lineFeeds, a line feed stands for itself (the text then spans lines).
void AppendEscaped(std::string& out, std::string_view text, bool lineFeeds = false);
// The length of text as AppendEscaped writes it.
std::size_t EscapedSize(std::string_view text);
// Decodes "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and numeric character references in
// one pass; anything else that starts with "&" stays as it is.
void AppendUnescaped(std::string& out, std::string_view text);

// Whether every byte of text is below 128.
bool IsAscii(std::string_view text);

// XML's white space: space, tab, line feed, carriage return.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// text without the white space at either end.
inline std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
// Where the first byte that is not part of well-formed UTF-8 stands in text (overlong forms,
// surrogates and code points past U+10FFFF included); npos when there is none.
std::size_t InvalidUtf8At(std::string_view text);

}  // namespace proplist::text

namespace proplist::detail {

// Shows message through the hook that SetMessageBox installed, else on standard error.
void ShowMessage(const std::string& message);

}  // namespace proplist::detail
