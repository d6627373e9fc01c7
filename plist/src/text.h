// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Text conversions shared by the library's parts. Numbers never go through the C locale.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The UTF-8 bytes of code, a code point of Unicode, appended to out.
void AppendUtf8(std::string& out, std::uint32_t code);
// "&", "<" and ">" as entities, carriage return and line feed as character references.
// With lineFeeds, a line feed stands for itself (the text then spans lines).
void AppendEscaped(std::string& out, std::string_view text, bool lineFeeds = false);
// What EscapeInto met in a text besides what it escapes.
enum EscapeFault : unsigned {
    kNotUtf8 = 1,     // bytes that are not well-formed UTF-8 (see InvalidUtf8At)
    kOutsideXml = 2,  // a control character other than tab, line feed and carriage return
};
// Writes text as AppendEscaped does (with lineFeeds as there) to out, which has room for
// EscapeRoom(text.size()) bytes, and returns the end of what was written; adds to faults
// each EscapeFault the text holds. Bytes are written as they stand either way.
inline char* EscapeInto(char* out, std::string_view text, unsigned& faults, bool lineFeeds = false);
// EscapeInto for any text, without the look at a short one first.
char* EscapeAny(char* out, std::string_view text, unsigned& faults, bool lineFeeds);
// The room EscapeInto needs for size bytes: five for each (the longest entity), and slack
// for writing a few bytes ahead.
constexpr std::size_t EscapeRoom(std::size_t size) {
    return 5 * size + 16;
}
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
// The code point of the UTF-8 sequence at text[i], and its length; 0 for a malformed or cut
// sequence, or when i is past the end.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code);

// text for a message: bytes that are not printable (control characters, bytes that are not
// well-formed UTF-8) shown as "\xHH"; printable UTF-8 as it stands.
std::string Printable(std::string_view text);

// The length of the byte-order mark of UTF-16 (FE FF, FF FE) or UTF-32 (00 00 FE FF,
// FF FE 00 00) that bytes begin with; 0 when they begin with none.
std::size_t WideMark(std::string_view bytes);
// Appends text in UTF-16 or UTF-32 (unit 2 or 4 bytes, in the byte order given), without its
// mark, to out as UTF-8; false at the first unit that is no character (an unpaired
// surrogate, a code point past U+10FFFF, a last unit cut short), with bad its offset in text
// and out holding what came before it.
bool WideToUtf8(std::string_view text, std::size_t unit, bool bigEndian, std::string& out,
                std::size_t& bad);
// Appends UTF-8 text to out in UTF-16 or UTF-32, without a mark; false when text is not
// well-formed UTF-8.
bool Utf8ToWide(std::string_view text, std::size_t unit, bool bigEndian, std::string& out);

// --- Escaping, its quick part inline: most texts are short and need no care -----------------

namespace escaping {

// Whether byte needs more than a copy of itself in written text, or a look: "&", "<", ">",
// control characters (line ends, and those XML has no form for), and bytes of 0x80 or more.
inline bool NeedsCare(unsigned char byte) {
    return byte < 0x20 || byte >= 0x80 || byte == '&' || byte == '<' || byte == '>';
}

#if defined(__SSE2__)
// Of 16 bytes, a bit for each that NeedsCare: "&", "<", ">", and, as signed bytes, everything
// below 0x20 (control characters, and every byte of 0x80 or more).
inline unsigned StopsIn(__m128i v) {
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                     _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>'))),
        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// Copies size bytes, at most 16, in two overlapping words (or halves, or bytes).
inline void CopyShort(char* to, const unsigned char* from, std::size_t size) {
    if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
        to[0] = static_cast<char>(from[0]);
        to[size / 2] = static_cast<char>(from[size / 2]);
        to[size - 1] = static_cast<char>(from[size - 1]);
    }
}

// Whether none of size bytes, fewer than 16, NeedsCare: read in two overlapping words (or
// halves, or bytes), as CopyShort copies them.
inline bool ShortIsPlain(const unsigned char* bytes, std::size_t size) {
    std::uint64_t low = 0x6161616161616161ULL;  // "a", which stands for itself
    std::uint64_t high = low;
    if (size >= 8) {
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + size - 8, 8);
    } else if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        low = first | (std::uint64_t{last} << 32);
    } else if (size > 0) {
        low = (low << 24) | bytes[0] | (unsigned{bytes[size / 2]} << 8) |
              (unsigned{bytes[size - 1]} << 16);
    }
#if defined(__SSE2__)
    return StopsIn(_mm_set_epi64x(static_cast<std::int64_t>(high),
                                  static_cast<std::int64_t>(low))) == 0;
#else
    for (int shift = 0; shift < 64; shift += 8) {
        if (NeedsCare(static_cast<unsigned char>(low >> shift)) ||
            NeedsCare(static_cast<unsigned char>(high >> shift))) {
            return false;
        }
    }
    return true;
#endif
}

}  // namespace escaping

inline char* EscapeInto(char* out, std::string_view text, unsigned& faults, bool lineFeeds) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size < 16) {
        if (escaping::ShortIsPlain(bytes, size)) {
            escaping::CopyShort(out, bytes, size);
            return out + size;
        }
    } else if (size <= 32) {
#if defined(__SSE2__)
        // The first 16 bytes and the last 16, which overlap.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
        if ((escaping::StopsIn(first) | escaping::StopsIn(last)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size - 16), last);
            return out + size;
        }
#endif
    }
    return EscapeAny(out, text, faults, lineFeeds);
}

}  // namespace proplist::text

namespace proplist::detail {

// Shows message through the hook that SetMessageBox installed, else on standard error.
void ShowMessage(const std::string& message);

}  // namespace proplist::detail
